#include "commands/projects/project_json.hpp"

#include "base/opt_json.hpp"
#include "base/type_desc.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "repo/json_record.hpp"
#include "commands/wire_record.hpp"

namespace kv {

namespace {

using wire::throw_if_bad;

}  // namespace

Json to_json(const ProjectSummary& s) {
  return Json{{"id", s.id},
              {"uuid", s.uuid},
              {"epsNodeId", s.eps_node_id},
              {"code", s.code},
              {"name", s.name},
              {"client", s.client},
              {"consultant", s.consultant},
              {"contractor", s.contractor},
              {"currency", s.currency},
              {"status", s.status},
              {"contractType", s.contract_type},
              {"start", opt_json(s.start)},
              {"completion", opt_json(s.completion)},
              {"dataDate", opt_json(s.data_date)},
              {"version", s.version},
              {"updatedAt", s.updated_at}};
}

namespace {
const TypeRegistration kProjectSummaryType{record_type("repo::projects::ProjectSummary", {{"id", "i32"},
                                                                                          {"uuid", "string"},
                                                                                          {"epsNodeId", "i32"},
                                                                                          {"code", "string"},
                                                                                          {"name", "string"},
                                                                                          {"client", "string"},
                                                                                          {"consultant", "string"},
                                                                                          {"contractor", "string"},
                                                                                          {"currency", "string"},
                                                                                          {"status", "string"},
                                                                                          {"contractType", "string"},
                                                                                          {"start", "string?"},
                                                                                          {"completion", "string?"},
                                                                                          {"dataDate", "string?"},
                                                                                          {"version", "i32"},
                                                                                          {"updatedAt", "string"}})};
const TypeRegistration kEpsNodeType{
    record_type("repo::projects::EpsNode", {{"id", "i32"}, {"parentId", "i32?"}, {"name", "string"}, {"sort", "i32"}})};
const TypeRegistration kProjectMemberType{
    record_type("repo::projects::ProjectMember",
                {{"userId", "i32"}, {"name", "string"}, {"username", "string"}, {"role", "string"}})};
// Texts checked (trimmed) by the terms' and the project's own checks keep them.
const TypeRegistration kTermsType{
    record_type("repo::periods::Terms", {{"contractType", "string", false, kOwnLengthRule},
                                         {"form", "string", false, kOwnLengthRule},
                                         {"methodOfMeasurement", "string", false, kOwnLengthRule},
                                         {"start", "string?", true},
                                         {"completion", "string?", true},
                                         {"signed", "string?", true},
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
                                         {"cutoffDay", "i32?", true},
                                         {"cutoffExceptions",
                                          "list<(string, string)>",
                                          false,
                                          {},
                                          " [[regular cut-off, moved cut-off], …] as YYYY-MM-DD."}})};
const TypeRegistration kProjectInputType{
    record_type("repo::projects::ProjectInput", {{"epsNodeId", "i32"},
                                                 {"code", "string", false, kOwnLengthRule},
                                                 {"name", "string", false, kOwnLengthRule},
                                                 {"client", "string", false, kOwnLengthRule},
                                                 {"consultant", "string", false, kOwnLengthRule},
                                                 {"contractor", "string", false, kOwnLengthRule},
                                                 {"currency", "string"},
                                                 {"status", "string"},
                                                 {"contractType", "string"},
                                                 {"start", "string?", true},
                                                 {"completion", "string?", true}})};
}  // namespace

Json project_summary_json(const ProjectSummary& s) {
  Json unsorted = to_json(s);
  std::vector<std::string> keys;
  for (const auto& item : unsorted.items()) keys.push_back(item.key());
  std::sort(keys.begin(), keys.end());
  Json sorted = Json::object();
  for (const auto& key : keys) sorted[key] = unsorted[key];
  return sorted;
}

Json to_json(const EpsNode& n) {
  return Json{{"id", n.id},
              {"parentId", opt_json(n.parent_id)},
              {"name", n.name},
              {"sort", n.sort}};
}

Json to_json(const ProjectMember& m) {
  return Json{{"userId", m.user_id}, {"name", m.name}, {"username", m.username}, {"role", m.role}};
}

Json terms_json(const Terms& t) {
  Json exceptions = Json::array();
  for (const auto& [regular, moved] : t.cutoff_exceptions) exceptions.push_back(Json::array({regular, moved}));
  return Json{{"contractType", t.contract_type},
              {"form", t.form},
              {"methodOfMeasurement", t.method_of_measurement},
              {"start", opt_json(t.start)},
              {"completion", opt_json(t.completion)},
              {"signed", opt_json(t.signed_on)},
              {"dlpDays", t.dlp_days},
              {"retentionPct", t.retention_pct},
              {"retentionLimitPct", t.retention_limit_pct},
              {"advancePct", t.advance_pct},
              {"recoveryPct", t.recovery_pct},
              {"vatPct", t.vat_pct},
              {"mosPct", t.mos_pct},
              {"ipaDays", t.ipa_days},
              {"ipcDays", t.ipc_days},
              {"payDays", t.pay_days},
              {"cutoffRule", t.cutoff_rule},
              {"cutoffDay", opt_json(t.cutoff_day)},
              {"cutoffExceptions", exceptions}};
}

ProjectInput read_project_input(const Args& args, std::string_view key) {
  JsonRecord r(args.value(key), "ProjectInput");
  ProjectInput in;
  in.eps_node_id = r.int32("epsNodeId");
  in.code = r.text("code");
  in.name = r.text("name");
  in.client = r.text("client");
  in.consultant = r.text("consultant");
  in.contractor = r.text("contractor");
  in.currency = r.text("currency");
  in.status = r.text("status");
  in.contract_type = r.text("contractType");
  in.start = r.opt_text("start");
  in.completion = r.opt_text("completion");
  throw_if_bad(r, key);
  return in;
}

Terms read_terms_arg(const Args& args, std::string_view key) {
  JsonRecord r(args.value(key), "Terms");
  Terms t;
  t.contract_type = r.text("contractType");
  t.form = r.text("form");
  t.method_of_measurement = r.text("methodOfMeasurement");
  t.start = r.opt_text("start");
  t.completion = r.opt_text("completion");
  t.signed_on = r.opt_text("signed");
  t.dlp_days = r.int32("dlpDays");
  t.retention_pct = r.text("retentionPct");
  t.retention_limit_pct = r.text("retentionLimitPct");
  t.advance_pct = r.text("advancePct");
  t.recovery_pct = r.text("recoveryPct");
  t.vat_pct = r.text("vatPct");
  t.mos_pct = r.text("mosPct");
  t.ipa_days = r.int32("ipaDays");
  t.ipc_days = r.int32("ipcDays");
  t.pay_days = r.int32("payDays");
  t.cutoff_rule = r.text("cutoffRule");
  t.cutoff_day = r.opt_int32("cutoffDay");
  t.cutoff_exceptions = r.text_pairs("cutoffExceptions");
  throw_if_bad(r, key);
  return t;
}

}  // namespace kv
