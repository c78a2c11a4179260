/*
 * Turns the fields of a submitted user into stored rows. The field checks take raw text and hand
 * back either the cleaned value or an invalid-input error with a fixed message, and insert_user
 * stores the cleaned values, not the input's own. It writes nothing until the checks, the password
 * hash and the role lookup have all succeeded. The user row and the role rows are then two
 * separate writes, so the caller's transaction has to undo the first if the second fails.
 */
#include "auth/user_records.hpp"

#include "base/type_desc.hpp"

#include <fmt/format.h>

#include "auth/password.hpp"
#include "base/clock.hpp"
#include "base/ulid.hpp"
#include "base/command.hpp"
#include "base/utf8_text.hpp"
#include "repo/db_helpers.hpp"
#include "repo/json_record.hpp"
#include "repo/users/roles.hpp"
#include "repo/users/users.hpp"

namespace kv {

namespace {

constexpr std::string_view kBadName = "Name is required (120 characters at most).";
constexpr std::string_view kBadUsername =
    "Username must be 2\u201340 characters: letters, digits, dot, dash or underscore.";
constexpr std::string_view kBadEmail = "Email address is not valid.";
constexpr std::string_view kBadEdition = "Edition must be full or viewer.";
constexpr std::string_view kNoProfiles = "Choose at least one access profile.";

// Whether the code point starting at text[i] (of `length` bytes) is white space.
bool is_space_at(std::string_view text, std::size_t i, std::size_t length) {
  // Trimming a slice that is one white space character leaves nothing, so this test agrees with
  // trim_unicode on what counts as blank.
  return trim_unicode(text.substr(i, length)).empty();
}

// Reads the length of a UTF-8 sequence from the high bits of its first byte: 0xC3 >> 5 is 6, so
// two bytes; 0xE2 >> 4 is 0xE, so three. A byte that cannot start a sequence, such as 0x80, counts
// as one, which keeps the scan moving.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 1;
}

bool holds_white_space(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    // The minimum keeps a sequence cut off at the end of the text from carrying the scan past it.
    std::size_t n = std::min(sequence_length(static_cast<unsigned char>(text[i])), text.size() - i);
    if (is_space_at(text, i, n)) return true;
    i += n;
  }
  return false;
}

}  // namespace

namespace {
// Built during static initialisation from the field list of Describe<UserInput>; a field missing
// from that list is missing from the registered type too.
const TypeRegistration kUserInputType{described_type<UserInput>()};
}  // namespace

Result<std::string> check_name(std::string_view name) {
  std::string_view trimmed = trim_unicode(name);
  if (trimmed.empty() || utf8_length(trimmed) > 120) return fail(CommandError::invalid(kBadName));
  // The view points into the caller's text, so the result takes its own copy.
  return std::string(trimmed);
}

Result<std::string> check_username(std::string_view username) {
  std::string_view trimmed = trim_unicode(username);
  // Counting bytes is enough because the loop admits ASCII only: a single "é" has two bytes and
  // passes here, but fails below.
  bool fits = trimmed.size() >= 2 && trimmed.size() <= 40;
  for (char c : trimmed) {
    bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                   c == '-' || c == '_';
    fits = fits && allowed;
  }
  if (!fits) return fail(CommandError::invalid(kBadUsername));
  return std::string(trimmed);
}

Result<std::optional<std::string>> check_email(const std::optional<std::string>& email) {
  if (!email) return std::optional<std::string>();
  std::string_view trimmed = trim_unicode(*email);
  if (trimmed.empty()) return std::optional<std::string>();
  // The ends are already trimmed, so white space found here lies inside the address, as in "a
  // b@c".
  if (trimmed.find('@') == std::string_view::npos || holds_white_space(trimmed)) {
    return fail(CommandError::invalid(kBadEmail));
  }
  return std::optional<std::string>(std::string(trimmed));
}

Result<std::string> check_edition(std::string_view edition) {
  // Compared as it stands, without trimming: " full" is refused.
  if (edition != "full" && edition != "viewer") return fail(CommandError::invalid(kBadEdition));
  return std::string(edition);
}

Result<std::vector<std::int32_t>> role_ids_for_keys(Connection& conn, const std::vector<std::string>& keys) {
  if (keys.empty()) return fail(CommandError::invalid(kNoProfiles));
  std::vector<std::int32_t> ids;
  for (const std::string& key : keys) {
    auto id = role_id_for_key(conn, key);
    // Two layers: the outer result fails on a database error, while an empty inner value means
    // that no role has this key.
    if (!id) return fail(map_db_error(id.error()));
    if (!*id) return fail(CommandError::invalid("Unknown access profile: " + key));
    ids.push_back(**id);
  }
  return ids;
}

Result<std::int32_t> insert_user(Connection& conn, const UserInput& input, std::string_view password,
                                 bool must_change) {
  NewUserRow row;
  // The first failing check ends the call, so this order decides which message is shown when
  // several fields are bad.
  row.username = KV_TRY(check_username(input.username));
  row.name = KV_TRY(check_name(input.name));
  row.email = KV_TRY(check_email(input.email));
  row.edition = KV_TRY(check_edition(input.edition));
  auto hash = hash_password(password);
  if (!hash) return fail(map_auth_error(hash.error()));
  row.password_hash = std::move(*hash);
  std::vector<std::int32_t> role_ids = KV_TRY(role_ids_for_keys(conn, input.roles));

  row.now = now_rfc3339();
  row.uuid = new_ulid();
  row.active = input.active;
  row.must_change_password = must_change;
  auto id = insert_user_row(conn, row);
  if (!id) return fail(map_db_error(id.error()));
  // The role rows need the id that the insert above produced.
  if (auto roles = insert_user_roles(conn, *id, role_ids); !roles) return fail(map_db_error(roles.error()));
  return *id;
}

}  // namespace kv
