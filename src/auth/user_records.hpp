#pragma once
// A user as typed into a form: its decoding, the checks of its fields and the
// one routine that creates a user (the first administrator and every other).
#include "repo/record.hpp"
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "repo/db.hpp"

namespace kv {

struct UserInput {
  std::string name;
  std::string username;
  std::optional<std::string> email;  // a missing key reads as null
  std::string edition;
  bool active = true;
  std::vector<std::string> roles;
};

// Texts checked (trimmed) by the user checks keep them; the edition is checked by check_edition.
template <>
struct Describe<UserInput> {
  static constexpr std::string_view path = "repo::users::UserInput";
  static constexpr auto fields = std::tuple{Field{"name", &UserInput::name, {.label = kOwnLengthRule}},
                                            Field{"username", &UserInput::username, {.label = kOwnLengthRule}},
                                            Field{"email", &UserInput::email, {.optional = true}},
                                            Field{"edition", &UserInput::edition, {.notation = "Edition"}},
                                            Field{"active", &UserInput::active},
                                            Field{"roles", &UserInput::roles}};
};

// Trimmed, 1 to 120 characters, else "Name is required (120 characters at most).".
Result<std::string> check_name(std::string_view name);
// Trimmed, 2 to 40 bytes of ASCII letters, digits, '.', '-', '_', else
// "Username must be 2–40 characters: letters, digits, dot, dash or underscore.".
Result<std::string> check_username(std::string_view username);
// Null stays null, blank becomes null; otherwise trimmed, must hold '@' and no
// white space, else "Email address is not valid.".
Result<std::optional<std::string>> check_email(const std::optional<std::string>& email);
// Exactly "full" or "viewer", else "Edition must be full or viewer.".
Result<std::string> check_edition(std::string_view edition);
// An empty list: "Choose at least one access profile."; the first key without
// a role: "Unknown access profile: {key}". Otherwise the ids in list order.
Result<std::vector<std::int32_t>> role_ids_for_keys(Connection& conn, const std::vector<std::string>& keys);

// Checks (username, name, e-mail, edition), hashes the password, resolves the
// roles, then inserts the user and its role rows on the caller's connection and
// transaction. Writes no audit row. Answers the new id.
Result<std::int32_t> insert_user(Connection& conn, const UserInput& input, std::string_view password,
                                 bool must_change);

}  // namespace kv
