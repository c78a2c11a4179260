/*
 * Reads a stored audit run in two steps, its row and then its findings; the overload on a Call
 * passes the gate's connection and session to the other.
 */
#include "commands/audit/runs.hpp"

#include "auth/gate.hpp"
#include "base/type_desc.hpp"
#include "domain/audit/totals.hpp"
#include "repo/audit/store.hpp"

namespace kv::audit {

namespace {

const TypeRegistration kAuditFindingType{described_type<AuditFinding>()};
const TypeRegistration kAuditRunType{described_type<AuditRun>()};

}  // namespace

Result<AuditRun> load_audit_run(Connection& conn, const Session& session, std::int32_t run_id) {
  AuditRun run = KV_TRY(read_run_row(conn, run_id));
  run.findings = KV_TRY(read_findings(conn, run_id));
  // Comes after the findings are in place, as the totals are filled on the whole run.
  fill_totals(run);
  return run;
}

Result<AuditRun> load_audit_run(Call& call, std::int32_t run_id) {
  return load_audit_run(*call.gate->connection, call.gate->session, run_id);
}

}  // namespace kv::audit
