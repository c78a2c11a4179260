#pragma once
// The one write path of a project change. In one transaction on the call's
// connection: the version guard (the version the screen last saw), the change,
// its audit row, commit. Any failure rolls all three back, so no error is ever
// reported for a change that stays, and no change stays when an error is.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "auth/gate.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "repo/audit_events.hpp"
#include "repo/db.hpp"
#include "repo/db_helpers.hpp"
#include "repo/project_version.hpp"
#include "repo/row_project.hpp"

namespace kv {

// What a change hands back: its result and the audit row to write for it.
// The user and project of the audit row are filled in by the write path.
struct ProjectChange {
  Json result;
  AuditEvent audit;
  bool audited = true;  // false for the few changes that leave no audit row
};

// The answer of a project change: the command's result and the new version.
struct ProjectChangeOutcome {
  Json result;
  std::int32_t version = 0;
};

// Runs `change(conn, new_version)` between the version guard and the audit row.
// `change` returns Result<ProjectChange>.
template <class Change>
Result<ProjectChangeOutcome> write_project_change(Call& call, std::int32_t project_id, std::int32_t expected_version,
                                                  Change&& change) {
  Connection& conn = *call.gate->connection;
  auto tx = Transaction::begin(conn);
  if (!tx) return fail(map_db_error(tx.error()));
  std::int32_t version = KV_TRY(bump_project_version(conn, project_id, expected_version));
  ProjectChange done = KV_TRY(std::forward<Change>(change)(conn, version));
  done.audit.user_id = call.gate->user_id;
  done.audit.project_id = project_id;
  if (done.audited) {
    if (auto recorded = record_audit_event(conn, done.audit); !recorded) return fail(map_db_error(recorded.error()));
  }
  if (auto committed = tx->commit(); !committed) return fail(map_db_error(committed.error()));
  return ProjectChangeOutcome{std::move(done.result), version};
}

// The same for changes that are not guarded by a project version (workspace-wide
// records such as the EPS tree or user administration): change, audit, commit.
// A change that leaves no audit row (audited false) still gets its one transaction.
template <class Change>
Result<Json> write_audited_change(Call& call, Change&& change) {
  Connection& conn = *call.gate->connection;
  auto tx = Transaction::begin(conn);
  if (!tx) return fail(map_db_error(tx.error()));
  ProjectChange done = KV_TRY(std::forward<Change>(change)(conn));
  done.audit.user_id = call.gate->user_id;
  if (done.audited) {
    if (auto recorded = record_audit_event(conn, done.audit); !recorded) return fail(map_db_error(recorded.error()));
  }
  if (auto committed = tx->commit(); !committed) return fail(map_db_error(committed.error()));
  return std::move(done.result);
}

// Deletes the row of `table` named by the call's "id" in one change of its
// project (the call's "version"); the change leaves no audit row. The entry's
// access rule names the row ("id" of `table`). A missing or deleted row is
// notFound "Record not found.". Answers null.
template <class Remove>
Result<Json> delete_row_unaudited(Call& call, ProjectTable table, Remove&& remove) {
  const std::int32_t id = call.args.integer("id");
  const std::int32_t project_id = KV_TRY(row_project(*call.gate->connection, table, id));
  KV_TRY(write_project_change(call, project_id, call.args.integer("version"),
                              [&](Connection& conn, std::int32_t) -> Result<ProjectChange> {
                                KV_CHECK(remove(conn, id));
                                return ProjectChange{Json(nullptr), AuditEvent{}, false};
                              }));
  return Json(nullptr);
}

}  // namespace kv
