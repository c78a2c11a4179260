#include "commands/audit/runs.hpp"

#include "base/opt_json.hpp"
#include "auth/gate.hpp"
#include "base/type_desc.hpp"
#include "domain/audit/totals.hpp"
#include "repo/audit/store.hpp"

namespace kv::audit {

namespace {

const TypeRegistration kAuditFindingType{record_type("repo::audit_checks::AuditFinding", {{"audit", "string"},
                                                                                          {"severity", "string"},
                                                                                          {"itemId", "i32?"},
                                                                                          {"itemRef", "string?"},
                                                                                          {"amountAtRisk", "string"},
                                                                                          {"infoOnly", "bool"},
                                                                                          {"text", "string"},
                                                                                          {"fix", "string"}})};
// byAudit: (family label, findings, amount at risk), the five families in order.
const TypeRegistration kAuditRunType{
    record_type("repo::audit_checks::AuditRun", {{"id", "i32"},
                                                 {"cutoff", "string"},
                                                 {"createdAt", "string"},
                                                 {"narrative", "string"},
                                                 {"findings", "list<AuditFinding>"},
                                                 {"totalAtRisk", "string"},
                                                 {"byAudit", "list<(string, i32, string)>"}})};

}  // namespace

Result<AuditRun> load_audit_run(Connection& conn, const Session& session, std::int32_t run_id) {
  AuditRun run = KV_TRY(read_run_row(conn, run_id));
  auto allowed = require_access(conn, session, "commercial_audit", Level::Read, run.project_id);
  if (!allowed) return fail(map_auth_error(allowed.error()));
  run.findings = KV_TRY(read_findings(conn, run_id));
  fill_totals(run);
  return run;
}

Result<AuditRun> load_audit_run(Call& call, std::int32_t run_id) {
  return load_audit_run(*call.gate->connection, call.gate->session, run_id);
}

Json audit_run_to_json(const AuditRun& run) {
  Json findings = Json::array();
  for (const AuditFinding& f : run.findings) {
    findings.push_back(Json{{"audit", f.audit},
                            {"severity", f.severity},
                            {"itemId", opt_json(f.item_id)},
                            {"itemRef", opt_json(f.item_ref)},
                            {"amountAtRisk", f.amount_at_risk},
                            {"infoOnly", f.info_only},
                            {"text", f.text},
                            {"fix", f.fix}});
  }
  Json by_audit = Json::array();
  for (const AuditFamilyTotal& t : run.by_audit) by_audit.push_back(Json::array({t.label, t.findings, t.amount}));
  return Json{{"id", run.id},
              {"cutoff", run.cutoff},
              {"createdAt", run.created_at},
              {"narrative", run.narrative},
              {"findings", std::move(findings)},
              {"totalAtRisk", run.total_at_risk},
              {"byAudit", std::move(by_audit)}};
}

}  // namespace kv::audit
