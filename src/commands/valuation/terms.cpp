// get_terms, update_terms, and the one writer of a project's terms.
#include "commands/families.hpp"
#include "commands/projects/project_json.hpp"
#include "commands/project_write.hpp"
#include "commands/projects/projects.hpp"
#include "repo/valuation/terms.hpp"

namespace kv {

// Reads and replaces a project's contract terms. An update passes check_terms first, then one
// project change writes the contract part and the scaled settings part, so both land under a
// single version bump and audit event. The old terms are read before either write, because the
// audit event needs them as they stood. The rows take the checked terms, while the audit's after
// side records the terms as the caller sent them.
Result<AuditEvent> write_terms_rows(Connection& conn, std::int32_t project_id, const Terms& checked,
                                    const Terms& sent) {
  Terms before = KV_TRY(read_terms(conn, project_id));
  KV_TRY(days_in_range(checked.dlp_days, "Defects liability period"));
  KV_CHECK(update_contract_terms(conn, project_id, checked));
  ScaledSettings scaled = KV_TRY(scale_settings(checked));
  KV_CHECK(update_settings_terms(conn, project_id, scaled, checked));
  return AuditEvent{.entity = "contract",
                    .entity_id = project_id,
                    .action = "update_terms",
                    .before = record_json(before),
                    .after = record_json(sent)};
}

Result<std::int32_t> save_terms(Call& call, std::int32_t project_id, std::int32_t expected_version,
                                const Terms& terms) {
  // Checked before the project change opens, so terms that fail leave the project untouched. Both
  // forms go into the change: the checked one to be stored, the sent one for the audit event.
  Terms checked = KV_TRY(check_terms(terms));
  auto outcome = write_project_change(call, project_id, expected_version, [&](Connection& conn, std::int32_t) -> Result<ProjectChange> {
    return ProjectChange{Json(nullptr), KV_TRY(write_terms_rows(conn, project_id, checked, terms))};
  });
  if (!outcome) return fail(outcome.error());
  return outcome->version;
}

namespace {

Result<Json> get_terms_command(Call& call) {
  return record_json(KV_TRY(read_terms(*call.gate->connection, call.args.integer("projectId"))));
}

Result<Json> update_terms_command(Call& call) {
  // The command's result is the project's new version, which the caller passes as the version of
  // its next write.
  Terms terms = read_record_arg<Terms>(call.args, "terms");
  return Json(KV_TRY(save_terms(call, call.args.integer("projectId"), call.args.integer("version"), terms)));
}

}  // namespace

void add_terms_commands(CommandList& t) {
  t.push_back({.name = "get_terms",
               .params = {{"projectId", "i32"}},
               .result = "Terms",
               .body = get_terms_command,
               .access = AccessRule{"projects", Level::Read, "projectId"}});
  t.push_back({.name = "update_terms",
               .params = {{"projectId", "i32"}, {"version", "i32"}, {"terms", "Terms", ParamType::Any}},
               .result = "i32",
               .body = update_terms_command,
               .access = AccessRule{"projects", Level::Write, "projectId"}});
}

}  // namespace kv
