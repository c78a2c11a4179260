// Project files: export, header, import as a new project and merge.
#include "commands/files/project_files.hpp"

#include <sqlite3.h>

#include <functional>

#include "auth/gate.hpp"
#include "base/type_desc.hpp"
#include "commands/families.hpp"
#include "export/files/kvx_writer.hpp"
#include "export/staged_file.hpp"
#include "import/files/kvx_reader.hpp"
#include "repo/freeze_issued.hpp"
#include "repo/audit_events.hpp"
#include "repo/db_helpers.hpp"
#include "repo/files/project_copy.hpp"
#include "repo/project_version.hpp"
#include "repo/record.hpp"
#include "repo/sql.hpp"
#include "repo/write_plan.hpp"
#include "workspace/output_path.hpp"

namespace kv {

namespace {

// Puts the transaction in the caller's optional, so it lives as long as the caller's scope and not
// just this call. On failure the optional is left as it was.
Result<void> begun(Connection& conn, std::optional<Transaction>& tx) {
  auto started = Transaction::begin(conn);
  if (!started) return fail(map_db_error(started.error()));
  tx.emplace(std::move(*started));
  return ok();
}

// Dereferences `tx` unchecked: call it only after begun() has succeeded on the same optional.
Result<void> committed(std::optional<Transaction>& tx) {
  if (auto done = tx->commit(); !done) return fail(map_db_error(done.error()));
  return ok();
}

Result<void> run_sql(Connection& conn, std::string_view sql) {
  if (auto done = conn.exec(sql); !done) return fail(map_db_error(done.error()));
  return ok();
}

}  // namespace

Result<kvx::ProjectDump> dump_project(Call& call, std::int32_t project_id) {
  return kvx::dump_project_rows(*call.gate->connection, project_id, call.gate->session.name);
}

Result<kvx::MergeReport> import_project_file(Call& call, const kvx::ProjectDump& dump, std::int32_t eps_node_id,
                                             std::string_view code, std::string_view name) {
  // In short parts, so that the changes sent meanwhile go in between them.
  return kvx::import_new_project_in_parts(*call.gate->connection, call.gate->user_id, dump, eps_node_id, code, name);
}

namespace {

// How many times a merge works its plan out before it gives the version
// refusal: each time another writer moved what the plan read.
constexpr int kMergePlans = 3;

// One hook for the whole process, built on first use. The reference lets set_merge_test_hook
// replace the same object that at_merge_stage reads.
std::function<Result<void>(MergeStage)>& merge_stage_hook() {
  static std::function<Result<void>(MergeStage)> hook;
  return hook;
}

// An empty hook counts as success. An error from a set hook ends the merge through KV_CHECK at the
// call; at the Applied stage that is still before the commit.
Result<void> at_merge_stage(MergeStage stage) {
  if (const auto& hook = merge_stage_hook()) return hook(stage);
  return ok();
}

// An id without a row gives an empty string, not an error. Both merges take this time ahead of
// their own version bump, so whatever the bump does to the row is not in the value merge_rows
// works with.
Result<std::string> project_time(Connection& conn, std::int32_t project_id) {
  Statement stmt = KV_TRY(bound(conn, "SELECT updated_at FROM projects WHERE id = ?1", project_id));
  if (KV_TRY(next_row(stmt))) return stmt.column_text(0);
  return std::string();
}

// The rows and the certificates frozen, inside the caller's transaction
// after the version guard, or in its plan.
Result<kvx::MergeReport> merge_rows(Connection& conn, const kvx::ProjectDump& dump,
                                    std::int32_t project_id, const std::string& workspace_time,
                                    const std::set<std::string>& forced) {
  // `forced` goes through unchanged. The freeze comes second, so that it works on the project with
  // the merged rows in it; if it fails, the report is dropped and the caller gets only the error.
  kvx::MergeReport report = KV_TRY(kvx::merge_into_project(conn, dump, project_id, workspace_time, forced));
  KV_TRY(freeze_unissued_certificates(conn, project_id));
  return report;
}

// Records how much the merge did: conflicts go in as a count, not as the list the report holds.
// Both merges call it before committed(), so the audit row and the merged rows stand or fall
// together.
Result<void> audit_merge(Call& call, Connection& conn, std::int32_t project_id, const kvx::MergeReport& report) {
  Json after = Json::object();
  after["inserted"] = report.inserted;
  after["updated"] = report.updated;
  after["conflicts"] = report.conflicts.size();
  AuditEvent audit{.user_id = call.gate->user_id,
                   .project_id = project_id,
                   .entity = "project",
                   .entity_id = project_id,
                   .action = "merge_kvx",
                   .after = std::move(after)};
  if (auto recorded = record_audit_event(conn, audit); !recorded) return fail(map_db_error(recorded.error()));
  return ok();
}

}  // namespace

void set_merge_test_hook(std::function<Result<void>(MergeStage)> hook) { merge_stage_hook() = std::move(hook); }

// The whole merge in a single transaction, with no plan and no second round. It opens its own
// transaction, so the caller must not have one open on the connection; merge_project_file calls it
// only after its read transaction has gone out of scope.
Result<kvx::MergeReport> merge_project_file_in_one(Call& call, const kvx::ProjectDump& dump, std::int32_t project_id,
                                                   std::int32_t version, const std::set<std::string>& forced) {
  Connection& conn = *call.gate->connection;
  std::optional<Transaction> tx;
  KV_CHECK(begun(conn, tx));
  const std::string workspace_time = KV_TRY(project_time(conn, project_id));
  // Comes before the rows are merged: a version that no longer matches is refused here, with no
  // merge work done.
  KV_TRY(bump_project_version(conn, project_id, version));
  kvx::MergeReport report = KV_TRY(merge_rows(conn, dump, project_id, workspace_time, forced));
  KV_CHECK(audit_merge(call, conn, project_id, report));
  KV_CHECK(at_merge_stage(MergeStage::Applied));
  KV_CHECK(committed(tx));
  return report;
}

// Works the merge out on a read transaction, then applies the finished plan in a second one, which
// keeps the long part away from the write. Because the data can move between the two, the second
// transaction checks again what the plan rested on. A project at another version is refused at
// once; other changes lead to a new plan, up to kMergePlans times.
Result<kvx::MergeReport> merge_project_file(Call& call, const kvx::ProjectDump& dump, std::int32_t project_id,
                                            std::int32_t version, const std::set<std::string>& forced) {
  Connection& conn = *call.gate->connection;
  for (int round = 0; round < kMergePlans; ++round) {
    // The plan, on a read transaction: the project as the version names it.
    WritePlan plan;
    // Declared outside the block because the result is used after the read transaction has ended.
    // The empty report is only a starting value, replaced by merge_rows below.
    Result<kvx::MergeReport> planned = kvx::MergeReport{};
    std::string outside;
    {
      auto read = Transaction::begin(conn, Transaction::Mode::Deferred);
      if (!read) return fail(map_db_error(read.error()));
      const std::int32_t current = KV_TRY(project_version(conn, project_id));
      // No new round for this one: planning again cannot bring the caller's version back. The
      // refusal carries the current version.
      if (current != version) return fail(CommandError::conflict(current));
      // Taken in the same read transaction as the plan, so it describes the state the plan is
      // worked out from. It is compared again in the write transaction.
      outside = KV_TRY(kvx::merge_outside_reads(conn, project_id));
      const std::string workspace_time = KV_TRY(project_time(conn, project_id));
      // Must be declared after `read`: locals are destroyed in reverse order, so planning ends
      // before the read transaction does, and both are gone before the plan is applied.
      PlanningWrites planning(conn, plan);
      // Assigned without KV_TRY on purpose. An error here may come from a spoiled plan, so it must
      // not be returned until spoiled() has been asked.
      planned = merge_rows(conn, dump, project_id, workspace_time, forced);
    }
    // What the plan cannot work out (a read of rows its own writes change,
    // whose answer, a failure among them, may not be the write's) is merged
    // as it reads, in one transaction.
    if (plan.spoiled()) return merge_project_file_in_one(call, dump, project_id, version, forced);
    // The plan is not spoiled, so the error is a real one and the merge would fail in the same way
    // if written directly.
    if (!planned) return planned;
    const kvx::MergeReport& report = *planned;
    // Runs between the two transactions, with neither open, which is the point where another
    // writer's change can come in.
    KV_CHECK(at_merge_stage(MergeStage::Planned));
    std::optional<Transaction> tx;
    KV_CHECK(begun(conn, tx));
    // A change of the project meanwhile is the version refusal, as it would
    // have been had it come first.
    KV_TRY(bump_project_version(conn, project_id, version));
    // Each `continue` from here on leaves the round without a commit and drops `tx`, the version
    // bump with it. That matters: were the bump kept, a merge sent with version 7 would find a
    // later version in the next round and refuse itself.
    if (KV_TRY(kvx::merge_outside_reads(conn, project_id)) != outside) continue;
    // Foreign keys are then checked at the commit and not at each statement, so a planned child
    // row may be written before its parent. SQLite switches this off again when a transaction
    // ends, so it has to be set inside each round's transaction. A key still broken at the end
    // shows up as an error from committed().
    KV_CHECK(run_sql(conn, "PRAGMA defer_foreign_keys = ON;"));
    auto applied = apply_write_plan(conn, plan);
    // Only this extended code leads to a new plan; every other database error, other constraint
    // kinds included, ends the merge on the next line.
    if (!applied && applied.error().extended_code == SQLITE_CONSTRAINT_UNIQUE) continue;  // a uuid taken meanwhile
    if (!applied) return fail(map_db_error(applied.error()));
    // The plan can also be turned down without an error, as a plain false; that too is answered
    // with a new plan.
    if (!*applied) continue;
    KV_CHECK(audit_merge(call, conn, project_id, report));
    KV_CHECK(at_merge_stage(MergeStage::Applied));
    KV_CHECK(committed(tx));
    return planned;
  }
  // Reached when all three rounds ended in `continue`. The version in the refusal can equal the
  // one the caller sent: with 7 sent and only data outside the project moving each time, the
  // answer is a conflict at 7.
  return fail(CommandError::conflict(KV_TRY(project_version(conn, project_id))));
}

namespace {

// What a project file holds, read before it is imported or merged.
struct KvxInfo {
  std::string code;
  std::string name;
  // This and the next two come from the file's manifest and are empty when it lacks them.
  std::string exported_at;
  std::string exported_by;
  std::string app_version;
  // Row counts from the file's summary; a table missing there counts as 0.
  std::int32_t items = 0;
  std::int32_t periods = 0;
  std::optional<std::int32_t> matching_project;
};

}  // namespace

// `matchingProject`: the open project with the file's ULID, if any.
template <>
struct Describe<KvxInfo> {
  using T = KvxInfo;
  static constexpr std::string_view path = "commands::files::KvxInfo";
  // The quoted names are the keys callers see, so renaming a C++ member is harmless while renaming
  // a string changes the result.
  static constexpr auto fields = std::tuple{
      Field{"code", &T::code},
      Field{"name", &T::name},
      Field{"exportedAt", &T::exported_at},
      Field{"exportedBy", &T::exported_by},
      Field{"appVersion", &T::app_version},
      Field{"items", &T::items},
      Field{"periods", &T::periods},
      Field{"matchingProject", &T::matching_project,
            {.doc = " An open project with the same ULID (a merge target), if any."}}};
};

namespace {

Result<Json> export_kvx(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  const std::filesystem::path path = KV_TRY(check_output_path(call.state, call.args.text("path")));
  kvx::ProjectDump dump = KV_TRY(dump_project(call, project_id));
  Connection& conn = *call.gate->connection;
  std::optional<Transaction> tx;
  KV_CHECK(begun(conn, tx));
  // Comes before the file is written, so that the file is made from the dump as it stands after
  // the stamp.
  KV_CHECK(kvx::stamp_exchange(conn, project_id, dump));
  // The file is made beside the destination and renamed over it only with
  // its exchange and audit row in place: a failure leaves the destination as it was.
  StagedFile staged(path);
  KV_CHECK(kvx::write_project_file(dump, staged.staging()));
  Json after = Json::object();
  after["file"] = path.string();
  AuditEvent audit{.user_id = call.gate->user_id,
                   .project_id = project_id,
                   .entity = "project",
                   .entity_id = project_id,
                   .action = "export_kvx",
                   .after = std::move(after)};
  if (auto recorded = record_audit_event(conn, audit); !recorded) return fail(map_db_error(recorded.error()));
  // A set error code means the rename failed. Returning here leaves `tx` uncommitted, so no
  // exchange or audit row is kept for a file that was not delivered.
  if (std::error_code ec = staged.commit()) {
    return fail(CommandError::database("Could not write the file: " + ec.message()));
  }
  KV_CHECK(committed(tx));
  return Json(nullptr);
}

// Reads the first row only. An unknown column, an empty table, a row that is no array or is too
// short, and a value that is not text all give "". With columns id, uuid, code, asking for "code"
// looks at index 2, so a row of two cells gives "".
std::string first_text(const kvx::TableData& table, std::string_view column) {
  auto at = kvx::column_index(table.columns, column);
  if (!at || table.rows.empty() || !table.rows[0].is_array() || *at >= table.rows[0].size()) return "";
  const Json& v = table.rows[0][*at];
  return v.is_string() ? v.get<std::string>() : "";
}

std::string manifest_text_of(const Json& manifest, std::string_view key) {
  auto v = manifest.find(std::string(key));
  return v != manifest.end() && v->is_string() ? v->get<std::string>() : "";
}

std::int32_t row_count(const kvx::ProjectSummary& summary, std::string_view key) {
  auto t = summary.row_counts.find(std::string(key));
  return t == summary.row_counts.end() ? 0 : static_cast<std::int32_t>(t->second);
}

const TypeRegistration kKvxInfoType{described_type<KvxInfo>()};

Result<Json> read_kvx_info(Call& call) {
  kvx::ProjectSummary summary = KV_TRY(kvx::read_kvx_summary(call.args.text("path")));
  std::optional<std::int32_t> matching;
  {
    // Deleted projects keep their row with deleted_at set; the filter keeps them from being
    // offered as a merge target.
    Statement stmt = KV_TRY(bound(*call.gate->connection,
                                  "SELECT id FROM projects WHERE uuid = ?1 AND deleted_at IS NULL",
                                  first_text(summary.project, "uuid")));
    if (KV_TRY(next_row(stmt))) matching = stmt.column_int32(0);
  }
  return record_json(KvxInfo{.code = first_text(summary.project, "code"),
                             .name = first_text(summary.project, "name"),
                             .exported_at = manifest_text_of(summary.manifest, "exported_at"),
                             .exported_by = manifest_text_of(summary.manifest, "exported_by"),
                             .app_version = manifest_text_of(summary.manifest, "app_version"),
                             .items = row_count(summary, "boq_items"),
                             .periods = row_count(summary, "periods"),
                             .matching_project = matching});
}

Result<Json> import_kvx_new(Call& call) {
  // Rows whose parent the file does not hold are left out as it is read, never built.
  const kvx::RequiredParents required = KV_TRY(kvx::required_parents(*call.gate->connection));
  kvx::ProjectDump dump = KV_TRY(kvx::read_kvx_archive(call.args.text("path"), &required));
  return record_json(KV_TRY(import_project_file(call, dump, call.args.integer("epsNodeId"),
                                                           call.args.text("code"), call.args.text("name"))));
}

Result<Json> merge_kvx(Call& call) {
  std::set<std::string> forced;
  for (const Json& item : call.args.value("force")) {
    // Checked before the file is opened, so a bad entry costs no reading. Repeated entries
    // collapse in the set.
    if (!item.is_string()) throw ArgumentError{"force", "invalid type: expected a string"};
    forced.insert(item.get<std::string>());
  }
  // A merge has its own rule for required parents, separate from the one import_kvx_new uses; the
  // two are not interchangeable.
  const kvx::RequiredParents required = KV_TRY(kvx::merge_required_parents(*call.gate->connection));
  kvx::ProjectDump dump = KV_TRY(kvx::read_kvx_archive(call.args.text("path"), &required));
  return record_json(KV_TRY(merge_project_file(call, dump, call.args.integer("projectId"),
                                                          call.args.integer("version"), forced)));
}

}  // namespace

// The parameter names must match what the bodies read from call.args, and an access rule's third
// value names the argument that holds the project id.
void add_project_file_commands(CommandList& t) {
  t.push_back({.name = "export_kvx", .params = {{"projectId", "i32"}, {"path", "string"}}, .result = "unit",
               .body = export_kvx, .access = AccessRule{"projects", Level::Read, "projectId"}});
  // Reading a file, and the import and merge that follow, run beside the
  // command lane: a large file never holds up the calls behind it.
  t.push_back({.name = "read_kvx_info", .params = {{"path", "string"}}, .result = "KvxInfo", .body = read_kvx_info,
               .mode = Mode::Async});
  // The access rule names no project argument, since the project does not exist until the import
  // has made it.
  t.push_back({.name = "import_kvx_new",
               .params = {{"path", "string"},
                          {"epsNodeId", "i32"},
                          {"code", "string", "Project code"},
                          {"name", "string", "Project name"}},
               .result = "MergeReport",
               .body = import_kvx_new, .access = AccessRule{"projects", Level::Write, ""}, .mode = Mode::Async});
  t.push_back({.name = "merge_kvx",
               .params = {{"path", "string"}, {"projectId", "i32"}, {"version", "i32"}, {"force", "list<string>"}},
               .result = "MergeReport",
               .body = merge_kvx, .access = AccessRule{"projects", Level::Write, "projectId"}, .mode = Mode::Async});
}

}  // namespace kv
