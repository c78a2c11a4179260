#include "export/pdf/page_setup.hpp"

#include <nlohmann/json.hpp>

#include "base/json_parse.hpp"
#include "base/opt_json.hpp"
#include "base/type_desc.hpp"
#include "repo/json_record.hpp"
#include "repo/sql.hpp"
#include "repo/users/user_settings.hpp"

namespace kv {

namespace {

constexpr std::string_view kSettingKey = "pageSetup";

}  // namespace

namespace {
// A saved setup holds one of the papers and orientations; save_page_setup refuses others.
const TypeRegistration kPageSetupType{record_type(
    "export::pdf::PageSetup", {{"paper", "string", false, {}, " a4 | a3 | us-letter"},
                               {"orientation", "string", false, {}, " auto (from the report) | portrait | landscape"},
                               {"marginMm", "i32"},
                               {"company", "string", false, "Company name"},
                               {"header", "string", false, "Header text"},
                               {"footer", "string", false, "Footer text"},
                               {"logo", "string?", true, {}, " A PNG / JPG / SVG file printed in the header."},
                               {"lang", "string", false, {}, " en | ar"}})};
}  // namespace

Json page_setup_json(const PageSetup& s) {
  return Json{{"paper", s.paper},     {"orientation", s.orientation},
              {"marginMm", s.margin_mm}, {"company", s.company},
              {"header", s.header},   {"footer", s.footer},
              {"logo", opt_json(s.logo)}, {"lang", s.lang}};
}

tl::expected<PageSetup, std::string> page_setup_from_json(const Json& value) {
  JsonRecord r(value, "PageSetup");
  PageSetup s;
  s.paper = r.text("paper");
  s.orientation = r.text("orientation");
  s.margin_mm = r.int32("marginMm");
  s.company = r.text("company");
  s.header = r.text("header");
  s.footer = r.text("footer");
  s.logo = r.opt_text("logo");
  s.lang = r.text("lang");
  if (r.error()) return tl::unexpected(*r.error());
  return s;
}

std::optional<PageSetup> read_stored_page_setup(std::string_view text) {
  ParsedArgs parsed = parse_args_json(text);
  if (parsed.value.is_discarded() || parsed.repeated || parsed.past_limit) return std::nullopt;
  auto setup = page_setup_from_json(parsed.value);
  if (!setup) return std::nullopt;
  return *setup;
}

Result<PageSetup> load_page_setup(Connection& conn, std::int32_t user_id) {
  Statement stmt = KV_TRY(bound(conn, "SELECT value FROM user_settings WHERE user_id = ?1 AND key = 'pageSetup'",
                                user_id));
  if (!KV_TRY(next_row(stmt))) return PageSetup{};
  return read_stored_page_setup(stmt.column_text(0)).value_or(PageSetup{});
}

Result<void> store_page_setup(Connection& conn, std::int32_t user_id, const PageSetup& setup) {
  if (auto done = put_user_setting(conn, user_id, kSettingKey, page_setup_json(setup).dump()); !done) {
    return fail(map_db_error(done.error()));
  }
  return ok();
}

}  // namespace kv
