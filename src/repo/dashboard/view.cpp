#include "repo/dashboard/view.hpp"

#include "base/opt_json.hpp"
#include "base/type_desc.hpp"
#include "repo/db_helpers.hpp"
#include "repo/reports/report_json.hpp"
#include "repo/users/user_settings.hpp"

namespace kv::dash {

namespace {

const TypeRegistration kTileType{record_type("repo::dashboard::Tile", {{"key", "string"},
                                                                       {"label", "string"},
                                                                       {"value", "string"},
                                                                       {"kind", "string"},
                                                                       {"note", "string?"},
                                                                       {"window", "string?"},
                                                                       {"level", "string?"}})};
const TypeRegistration kAlertViewType{
    record_type("repo::dashboard::AlertView",
                {{"level", "string"}, {"text", "string"}, {"window", "string"}, {"projectId", "i32"}})};
const TypeRegistration kDashSectionType{record_type("repo::dashboard::DashSection", {{"key", "string"},
                                                                                     {"title", "string"},
                                                                                     {"window", "string?"},
                                                                                     {"edit", "string?"},
                                                                                     {"blocks", "list<ReportBlock>"}})};
const TypeRegistration kDashboardViewType{record_type(
    "repo::dashboard::DashboardView",
    {{"projectIds", "list<i32>"},
     {"title", "string"},
     {"cutoff", "string"},
     {"currency", "string"},
     {"mixedCurrency", "bool"},
     {"tiles", "list<Tile>"},
     {"narrative", "list<string>"},
     {"remarks", "list<string>"},
     {"alerts", "list<AlertView>"},
     {"sections", "list<DashSection>"},
     {"cutoffs", "list<(i32, string)>", false, {}, " IPC cut-offs to choose from (single project)."},
     {"versions", "list<(i32, i32)>", false, {}, " Per-project versions (for refreshing when data changes)."}})};
const TypeRegistration kSectionLayoutType{record_type(
    "repo::dashboard::SectionLayout", {{"visible", "list<string>", false, {}, " Visible sections in order."}})};

constexpr std::string_view kLayoutKey = "dashboard.sections";

SectionLayout default_layout() {
  SectionLayout layout;
  for (const auto& [key, title] : section_catalogue()) layout.visible.emplace_back(key);
  return layout;
}

}  // namespace

Json tile_json(const Tile& tile) {
  return Json{{"key", tile.key},
              {"label", tile.label},
              {"value", tile.value},
              {"kind", tile.kind},
              {"note", opt_json(tile.note)},
              {"window", opt_json(tile.window)},
              {"level", opt_json(tile.level)}};
}

Json dashboard_view_json(const DashboardView& view) {
  Json tiles = Json::array();
  for (const Tile& t : view.tiles) tiles.push_back(tile_json(t));
  Json alerts = Json::array();
  for (const AlertView& a : view.alerts) {
    alerts.push_back(Json{{"level", a.level}, {"text", a.text}, {"window", a.window}, {"projectId", a.project_id}});
  }
  Json sections = Json::array();
  for (const DashSection& s : view.sections) {
    sections.push_back(Json{{"key", s.key},
                            {"title", s.title},
                            {"window", opt_json(s.window)},
                            {"edit", opt_json(s.edit)},
                            {"blocks", report_blocks_to_json(s.blocks)}});
  }
  Json cutoffs = Json::array();
  for (const auto& [no, date] : view.cutoffs) cutoffs.push_back(Json::array({no, date}));
  Json versions = Json::array();
  for (const auto& [id, version] : view.versions) versions.push_back(Json::array({id, version}));
  return Json{{"projectIds", view.project_ids},
              {"title", view.title},
              {"cutoff", view.cutoff},
              {"currency", view.currency},
              {"mixedCurrency", view.mixed_currency},
              {"tiles", std::move(tiles)},
              {"narrative", view.narrative},
              {"remarks", view.remarks},
              {"alerts", std::move(alerts)},
              {"sections", std::move(sections)},
              {"cutoffs", std::move(cutoffs)},
              {"versions", std::move(versions)}};
}

Json section_layout_json(const SectionLayout& layout) {
  Json visible = Json::array();
  for (const std::string& key : layout.visible) visible.push_back(key);
  return Json{{"visible", std::move(visible)}};
}

const std::vector<std::pair<std::string_view, std::string_view>>& section_catalogue() {
  static const std::vector<std::pair<std::string_view, std::string_view>> catalogue{
      {"exec", "Executive summary"},
      {"key", "Key figures"},
      {"attention", "Attention points"},
      {"ew", "Early warnings"},
      {"av", "Anticipated variations"},
      {"concerns", "Areas of concern"},
      {"remarks", "Remarks & commentary"},
      {"contract", "Contract & time"},
      {"retention", "Retention, advance & deductions"},
      {"ipc", "IPA & IPC summary"},
      {"by_bill", "Approved payment by main category"},
      {"variations", "Variations"},
      {"ps", "Provisional sums"},
      {"pc", "Prime cost sums"},
      {"cost", "Cost performance"},
      {"cashflow", "Cash flow & S-curve"},
      {"subcontractors", "Subcontractors"},
      {"claims", "Claims, EOT & risks"},
      {"other", "Other information"},
      {"compared", "Projects compared"},
  };
  return catalogue;
}

std::string section_title(std::string_view key) {
  for (const auto& [k, title] : section_catalogue()) {
    if (k == key) return std::string(title);
  }
  return std::string(key);
}

bool is_section_key(std::string_view key) {
  for (const auto& [k, title] : section_catalogue()) {
    if (k == key) return true;
  }
  return false;
}

Result<SectionLayout> load_section_layout(Connection& conn, std::int32_t user_id) {
  auto stored = get_user_setting(conn, user_id, kLayoutKey);
  if (!stored) return fail(map_db_error(stored.error()));
  if (!*stored) return default_layout();
  Json parsed = Json::parse(**stored, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return default_layout();
  auto visible = parsed.find("visible");
  if (visible == parsed.end() || !visible->is_array()) return default_layout();
  SectionLayout layout;
  for (const Json& key : *visible) {
    if (!key.is_string()) return default_layout();
    layout.visible.push_back(key.get<std::string>());
  }
  return layout;
}

Result<void> save_section_layout(Connection& conn, std::int32_t user_id, const SectionLayout& layout) {
  for (const std::string& key : layout.visible) {
    if (!is_section_key(key)) return fail(CommandError::invalid("Unknown section."));
  }
  if (auto done = put_user_setting(conn, user_id, kLayoutKey, section_layout_json(layout).dump()); !done) {
    return fail(map_db_error(done.error()));
  }
  return {};
}

std::string money_text(const Decimal& amount) { return decimal_text_2dp(amount); }

std::string trimmed_text(const Decimal& value) { return decimal_text(value); }

}  // namespace kv::dash
