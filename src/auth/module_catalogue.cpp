/*
 * Holds the fixed tables of stages and windows and answers lookups on them: a window's stage,
 * whether a text is a window key, and both tables as JSON. It also turns access levels into text
 * and back, and splits the role grants a window carries into role and level. The key check rests
 * on the stage lookup, and the grant splitter on the strict level parser. The tables are
 * compile-time constants, so the spans and views handed out stay valid for the whole run.
 */
#include "auth/module_catalogue.hpp"

#include "base/type_desc.hpp"
#include "repo/record.hpp"

#include <nlohmann/json.hpp>

namespace kv {

namespace {

constexpr StageDef kStages[] = {
    {1, "Set up"},
    {2, "Pre-contract"},
    {3, "Contract & budget"},
    {4, "Measure progress"},
    {5, "Value & certify"},
    {6, "Change & claims"},
    {7, "Control & analyse"},
    {8, "Assist & admin"},
};

constexpr bool P = true;   // needs an open project
constexpr bool N = false;  // works without one

// The windows in the order the menu shows them. A window added after the
// first workspaces carries the access the system roles get to it, which every
// workspace is given when it is next opened ("admin:write cost:read": role
// keys of the seed and levels); the first windows' access is the seed's.
constexpr ModuleDef kModules[] = {
    {"projects", "Projects (EPS)", 1, "PROJ", true, N},
    {"project_from_documents", "Project from documents", 1, "NEWDOC", true, N},
    {"takeover", "Take over a running project", 1, "TAKEOVER", true, N},
    {"codes", "Codes, resources & baselines", 1, "CODES", true, P},
    {"tender", "Tender estimate & adjudication", 2, "TENDER", true, P},
    {"rate_analysis", "Rate analysis", 2, "RATE", true, P},
    {"quotations", "Quotation comparison", 2, "QUOTE", true, P},
    {"boq_pricing", "BOQ pricing & rate AI", 2, "PRICE", true, P},
    {"boq", "BOQ workspace", 3, "BOQ", true, P},
    {"bills", "Bills / CBS", 3, "BILLS", true, P},
    {"time_distribution", "Time distribution", 3, "TIMEDIST", true, P},
    {"cash_flow", "Cash flow (gross & net)", 3, "CASH", true, P},
    {"open_projects", "Open projects (consolidated)", 3, "CONSOL", true, N},
    {"measurement", "Measurement sheets & IRs", 4, "MEAS", true, P},
    {"attendance", "Manpower attendance (PMC)", 4, "ATT", true, P},
    {"expenses", "Expenses (actual cost)", 4, "EXP", true, P},
    {"valuation_basis", "Valuation basis & milestones", 5, "BASIS", true, P},
    {"ipc_calendar", "IPA / IPC calendar", 5, "IPCCAL", true, P},
    {"qs_calendar", "Project calendar & QS tasks", 5, "TASKS", true, P},
    {"payment_applications", "Payment applications", 5, "IPC", true, P},
    {"milestone_payments", "Milestone payment application", 5, "MILE", true, P},
    {"engineering_bill", "Engineering services bill", 5, "ENG", true, P},
    {"ps_sums", "PS, schedule works & cost plus", 5, "PSREC", true, P},
    {"payment_log", "Payment log & status", 5, "PAYLOG", true, P},
    {"subcontractors", "Subcontractors", 5, "SUB", true, P},
    {"variations", "Variations", 6, "VO", true, P},
    {"notices", "Contractual notices", 6, "NOTICE", true, P},
    {"registers", "Commercial registers", 6, "REG", true, P},
    {"dashboard", "Cost dashboard", 7, "DASH", true, N},
    {"cvr", "CVR \u2013 cost & value", 7, "CVR", true, P},
    {"health_check", "Health check & forensics", 7, "HEALTH", true, P},
    {"commercial_audit", "Commercial audit (AI)", 7, "AUDIT", true, P},
    {"curves", "Curves & earned value", 7, "EV", true, P},
    {"cost_report", "Cost report & CVR", 7, "COSTREP", true, P},
    {"thresholds", "Thresholds & issues", 7, "ISSUES", true, P},
    {"reports", "Reports", 7, "REPORTS", true, N},
    {"ask_ai", "Ask AI", 8, "AI", true, N},
    {"users", "Users & access profiles", 8, "USERS", true, N},
    {"role_checklist", "Role task checklist", 8, "CHECKLIST", true, N},
    {"user_guide", "User guide & workflow", 8, "GUIDE", true, N},
    {"schedule_import", "Schedule import (XER)", 8, "XER", true, P},
};

}  // namespace

// The span takes its length from the array, so a new row is picked up without a count to adjust.
std::span<const StageDef> stages() { return kStages; }
std::span<const ModuleDef> modules() { return kModules; }

// Works because the stages are numbered from 1. A window placed in stage 0 would be found by
// stage_of and still be refused here.
bool is_window_key(std::string_view key) { return stage_of(key) != 0; }

// Scans the table in order, so with a duplicate key the earlier row would decide. Aliases are not
// compared: "cvr" gives 7, while its alias "CVR" gives 0.
std::uint8_t stage_of(std::string_view key) {
  for (const auto& m : kModules) {
    if (m.key == key) return m.stage;
  }
  return 0;
}

namespace {

// Joins the two tables into one record for record_json. It holds views, not copies of the rows.
struct ModuleCatalogue {
  std::span<const StageDef> stages;
  std::span<const ModuleDef> modules;
};

}  // namespace

template <>
struct Describe<StageDef> {
  static constexpr std::string_view path = "auth::modules::StageDef";
  static constexpr auto fields = std::tuple{Field{"no", &StageDef::no}, Field{"title", &StageDef::title}};
};
template <>
struct Describe<ModuleDef> {
  static constexpr std::string_view path = "auth::modules::ModuleDef";
  static constexpr auto fields = std::tuple{
      Field{"key", &ModuleDef::key},
      Field{"title", &ModuleDef::title},
      Field{"stage", &ModuleDef::stage},
      Field{"alias", &ModuleDef::alias},
      Field{"available", &ModuleDef::available, {.doc = " Built in this version; others show as \"in a later update\"."}},
      Field{"needsProject", &ModuleDef::needs_project, {.doc = " Needs an open project."}}};
};
template <>
struct Describe<ModuleCatalogue> {
  static constexpr std::string_view path = "commands::system::ModuleCatalogue";
  static constexpr auto fields =
      std::tuple{Field{"stages", &ModuleCatalogue::stages}, Field{"modules", &ModuleCatalogue::modules}};
};

Json module_catalogue_json() { return record_json(ModuleCatalogue{kStages, kModules}); }

namespace {
// These objects exist for their constructors, which run during static initialisation. Access is an
// enum, so it is registered from its text table instead of a field description.
const TypeRegistration kStageDefType{described_type<StageDef>()};
const TypeRegistration kModuleDefType{described_type<ModuleDef>()};
const TypeRegistration kModuleCatalogueType{described_type<ModuleCatalogue>()};
const TypeRegistration kAccessType{enum_type_of("auth::modules::Access", kAccessTexts)};
}  // namespace

// A value the text table does not cover reads as "none", the level that grants nothing.
std::string_view access_text(Access access) {
  std::string_view text = enum_text(kAccessTexts, access);
  return text.empty() ? "none" : text;
}

// Unknown text stays distinct from None here, so window_grants can report a misspelt level.
// access_from_stored folds the two together.
std::optional<Access> parse_access(std::string_view text) {
  if (text == "none") return Access::None;
  if (text == "read") return Access::Read;
  if (text == "write") return Access::Write;
  return std::nullopt;
}

// "admin:write cost:read" gives {admin, Write} and {cost, Read}. One bad word discards the grants
// already collected, so a caller gets the full list or nothing. An empty `granted` also gives an
// empty list but leaves `problem` untouched, which is how the two cases differ. The role views
// point into the text of `granted` and must not outlive it.
std::vector<WindowGrant> window_grants(const ModuleDef& window, std::string* problem) {
  std::vector<WindowGrant> out;
  std::string_view rest = window.granted;
  while (!rest.empty()) {
    std::size_t end = rest.find(' ');
    std::string_view word = rest.substr(0, end);
    // The last word has no space after it. Without the npos case, end + 1 would wrap to 0 and the
    // same text would be read again without end.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // A leading or doubled space produces an empty word, which is passed over and not reported.
    if (word.empty()) continue;
    std::size_t colon = word.find(':');
    // The npos test matters here too: colon + 1 would wrap to 0, and a bare "read" would pass as a
    // level.
    std::optional<Access> level =
        colon == std::string_view::npos ? std::nullopt : parse_access(word.substr(colon + 1));
    // Refuses "admin:none", ":read" and "admin:Write". The split is at the first colon, so
    // "a:b:read" fails as well, its level text being "b:read".
    if (!level || *level == Access::None || colon == 0) {
      if (problem) *problem = "`" + std::string(word) + "` is not a role key and a level (read or write)";
      return {};
    }
    out.push_back({word.substr(0, colon), *level});
  }
  return out;
}

// Never fails: an unexpected stored text costs the user that access instead of stopping
// load_session.
Access access_from_stored(std::string_view text) {
  if (text == "read") return Access::Read;
  if (text == "write") return Access::Write;
  return Access::None;
}

}  // namespace kv
