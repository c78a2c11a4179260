/*
 * Keeps a user's page setup as JSON text in the user settings: storing writes the whole record,
 * and loading parses it strictly before decoding.
 */
#include "export/pdf/page_setup.hpp"

#include <nlohmann/json.hpp>

#include "base/json_parse.hpp"
#include "base/type_desc.hpp"
#include "repo/sql.hpp"
#include "repo/users/user_settings.hpp"

namespace kv {

namespace {

// The SELECT in load_page_setup spells this key out again, so the two must change together.
constexpr std::string_view kSettingKey = "pageSetup";

}  // namespace

namespace {
const TypeRegistration kPageSetupType{described_type<PageSetup>()};
}  // namespace

std::optional<PageSetup> read_stored_page_setup(std::string_view text) {
  ParsedArgs parsed = parse_args_json(text);
  if (parsed.value.is_discarded() || parsed.repeated || parsed.past_limit) return std::nullopt;
  return decode_record<PageSetup>(parsed.value);
}

Result<PageSetup> load_page_setup(Connection& conn, std::int32_t user_id) {
  Statement stmt = KV_TRY(bound(conn, "SELECT value FROM user_settings WHERE user_id = ?1 AND key = 'pageSetup'",
                                user_id));
  if (!KV_TRY(next_row(stmt))) return PageSetup{};
  // Stored text that does not decode gives the defaults, not an error, so a damaged setting does
  // not block its user.
  return read_stored_page_setup(stmt.column_text(0)).value_or(PageSetup{});
}

Result<void> store_page_setup(Connection& conn, std::int32_t user_id, const PageSetup& setup) {
  if (auto done = put_user_setting(conn, user_id, kSettingKey, record_json(setup).dump()); !done) {
    return fail(map_db_error(done.error()));
  }
  return ok();
}

}  // namespace kv
