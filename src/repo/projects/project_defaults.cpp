#include "repo/projects/project_defaults.hpp"

#include "base/opt_json.hpp"
#include "base/type_desc.hpp"

#include <set>

#include <nlohmann/json.hpp>

#include "repo/json_record.hpp"
#include "repo/sql.hpp"

namespace kv {

Json project_defaults_json(const ProjectDefaults& d) {
  Json j = Json::object();
  j["contractType"] = d.contract_type;
  j["form"] = d.form;
  j["methodOfMeasurement"] = d.method_of_measurement;
  j["dlpDays"] = d.dlp_days;
  j["retentionPct"] = d.retention_pct;
  j["retentionLimitPct"] = d.retention_limit_pct;
  j["advancePct"] = d.advance_pct;
  j["recoveryPct"] = d.recovery_pct;
  j["vatPct"] = d.vat_pct;
  j["mosPct"] = d.mos_pct;
  j["ipaDays"] = d.ipa_days;
  j["ipcDays"] = d.ipc_days;
  j["payDays"] = d.pay_days;
  j["cutoffRule"] = d.cutoff_rule;
  j["cutoffDay"] = opt_json(d.cutoff_day);
  j["precedence"] = d.precedence;
  return j;
}

namespace {
const TypeRegistration kProjectDefaultsType{
    record_type("repo::admin_prefs::ProjectDefaults", {{"contractType", "string"},
                                                       {"form", "string", false, "Form of contract"},
                                                       {"methodOfMeasurement", "string"},
                                                       {"dlpDays", "i32"},
                                                       {"retentionPct", "string"},
                                                       {"retentionLimitPct", "string"},
                                                       {"advancePct", "string"},
                                                       {"recoveryPct", "string"},
                                                       {"vatPct", "string"},
                                                       {"mosPct", "string"},
                                                       {"ipaDays", "i32"},
                                                       {"ipcDays", "i32"},
                                                       {"payDays", "i32"},
                                                       {"cutoffRule", "string"},
                                                       {"cutoffDay", "i32?"},
                                                       {"precedence", "list<string>"}})};
}  // namespace

std::optional<ProjectDefaults> decode_project_defaults(const Json& value, std::string* reason) {
  JsonRecord r(value, "ProjectDefaults");
  ProjectDefaults d;
  d.contract_type = r.text("contractType");
  d.form = r.text("form");
  d.method_of_measurement = r.text("methodOfMeasurement");
  d.dlp_days = r.int32("dlpDays");
  d.retention_pct = r.text("retentionPct");
  d.retention_limit_pct = r.text("retentionLimitPct");
  d.advance_pct = r.text("advancePct");
  d.recovery_pct = r.text("recoveryPct");
  d.vat_pct = r.text("vatPct");
  d.mos_pct = r.text("mosPct");
  d.ipa_days = r.int32("ipaDays");
  d.ipc_days = r.int32("ipcDays");
  d.pay_days = r.int32("payDays");
  d.cutoff_rule = r.text("cutoffRule");
  d.cutoff_day = r.opt_int32("cutoffDay");
  d.precedence = r.texts("precedence");
  if (r.error()) {
    if (reason) *reason = *r.error();
    return std::nullopt;
  }
  return d;
}

namespace {

// Parses the stored text strictly: nothing after the value, no key of the
// record object given twice.
std::optional<Json> parse_stored(const std::string& text) {
  std::set<std::string> keys;
  bool repeated = false;
  auto watch = [&](int depth, nlohmann::ordered_json::parse_event_t event, Json& parsed) {
    if (event == nlohmann::ordered_json::parse_event_t::key && depth == 1) {
      repeated |= !keys.insert(parsed.get<std::string>()).second;
    }
    return true;
  };
  Json value = Json::parse(text, watch, false);
  if (value.is_discarded() || repeated) return std::nullopt;
  return value;
}

}  // namespace

constexpr std::string_view kReadDefaults = "SELECT value FROM workspace_settings WHERE key = ?1";

Result<std::optional<ProjectDefaults>> read_project_defaults(Connection& conn) {
  Statement stmt = KV_TRY(bound(conn, kReadDefaults, kProjectDefaultsKey));
  if (!KV_TRY(next_row(stmt))) return std::optional<ProjectDefaults>();
  auto value = parse_stored(stmt.column_text(0));
  if (!value) return std::optional<ProjectDefaults>();
  return decode_project_defaults(*value);
}

constexpr std::string_view kStoreDefaults =
    "INSERT INTO workspace_settings (key, value) VALUES (?1, ?2) ON CONFLICT (key) DO UPDATE SET value = "
    "excluded.value";

Result<void> store_project_defaults(Connection& conn, const ProjectDefaults& defaults) {
  std::string text = project_defaults_json(defaults).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  return execute(conn, kStoreDefaults, kProjectDefaultsKey, text);
}

}  // namespace kv
