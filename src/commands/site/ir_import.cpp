// The inspection-request log import: every row of the workbook's first sheet
// adds a request or updates the one with its number, all in one change.
#include <unordered_map>

#include <fmt/format.h>

#include "base/clock.hpp"
#include "base/utf8_text.hpp"
#include "commands/families.hpp"
#include "commands/project_write.hpp"
#include "commands/site/irs.hpp"
#include "import/site/ir_log.hpp"
#include "repo/sql.hpp"

namespace kv {

namespace {

// Live items with a reference, in BOQ order: the first of a reference wins.
constexpr std::string_view kItemRefs =
    "SELECT i.ref, i.id FROM boq_items i LEFT JOIN bills b ON b.id = i.bill_id "
    "WHERE i.project_id = ?1 AND i.deleted_at IS NULL AND i.ref != '' ORDER BY b.sort, b.id, i.sort, i.id";

// Keys are upper-cased, so references that differ only in case share one entry. try_emplace leaves
// an existing key alone, which is what makes the first item in the query's order win; assigning
// through operator[] would let the last one win.
Result<std::unordered_map<std::string, std::int32_t>> item_ids_by_ref(Connection& conn, std::int32_t project_id) {
  std::unordered_map<std::string, std::int32_t> out;
  Statement stmt = KV_TRY(bound(conn, kItemRefs, project_id));
  while (KV_TRY(next_row(stmt))) out.try_emplace(to_upper_unicode(stmt.column_text(0)), stmt.column_int32(1));
  return out;
}

// One checked row in both forms: `record` is what write_ir stores, and `input` is kept for the
// audit image.
struct LogEntry {
  IrInput input;
  IrRecord record;
};

// Keeps only the message of the error it wraps, and the result is an invalid error whatever the
// first one was. Row 7 without a number gives "Row 7: IR number is required."
CommandError row_error(std::uint32_t row, std::string_view message) {
  return CommandError::invalid(fmt::format("Row {}: {}", row, message));
}

// The rows checked as requests, before anything is written.
Result<std::vector<LogEntry>> check_rows(Connection& conn, std::int32_t project_id,
                                         const std::vector<import::IrLogRow>& rows) {
  auto items = KV_TRY(item_ids_by_ref(conn, project_id));
  // The project's requests by upper-cased number; the later in list order wins.
  std::unordered_map<std::string, const IrRecord*> existing;
  // `existing` points into this vector, so it must not grow or be reordered while the rows are
  // matched.
  std::vector<IrRecord> stored = KV_TRY(list_ir_records(conn, project_id));
  for (const IrRecord& ir : stored) existing[to_upper_unicode(ir.no)] = &ir;

  std::vector<LogEntry> out;
  for (const import::IrLogRow& row : rows) {
    IrInput in{.no = row.no, .location = row.location, .qty = row.qty, .status = row.status, .date = row.date,
               .approved_date = row.approved_date};
    // An empty BOQ ID is allowed and leaves the request without an item. A filled one is looked up
    // as it stands against upper-cased keys, so it must already be in upper case.
    if (!row.boq_id.empty()) {
      auto found = items.find(row.boq_id);
      if (found == items.end()) return fail(row_error(row.number, fmt::format("BOQ ID {} not found.", row.boq_id)));
      in.item_id = found->second;
    }
    if (auto match = existing.find(to_upper_unicode(row.no)); match != existing.end()) {
      // The id is what makes write_ir update instead of insert. A row numbered "ir-7" matches a
      // stored "IR-7", and the row's spelling then becomes the request's number.
      in.id = match->second->id;
      in.remarks = match->second->remarks;  // an update keeps the request's remarks
    }
    auto checked = check_ir(conn, project_id, in);
    // The error is unwrapped by hand instead of with KV_TRY so that the row number can be added.
    // The first bad row ends the import with nothing written.
    if (!checked) return fail(row_error(row.number, checked.error().message));
    out.push_back(LogEntry{std::move(in), std::move(*checked)});
  }
  return out;
}

Result<Json> import_irs_command(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  auto workbook = import::open_workbook(call.args.text("path"));
  if (!workbook) return fail(CommandError::invalid("Cannot read the workbook: " + workbook.error()));
  auto rows = import::read_ir_log(*workbook, local_date_today());
  if (!rows) return fail(CommandError::invalid(rows.error()));
  std::vector<LogEntry> entries = KV_TRY(check_rows(*call.gate->connection, project_id, *rows));
  std::int32_t added = 0, updated = 0;
  // A log without rows starts no change and answers zero for both counts.
  if (!entries.empty()) {
    KV_TRY(write_project_change(
        call, project_id, call.args.integer("version"), [&](Connection& conn, std::int32_t) -> Result<ProjectChange> {
          for (std::size_t i = 0; i < entries.size(); ++i) {
            // check_rows adds exactly one entry per row or fails, so entry i belongs to row i; the
            // error below relies on this for its row number.
            const LogEntry& e = entries[i];
            auto id = write_ir(conn, project_id, e.record);
            if (!id) return fail(row_error((*rows)[i].number, id.error().message));
            // This event is recorded directly, not handed back in a ProjectChange, so the user and
            // the project are filled in here.
            AuditEvent event{.user_id = call.gate->user_id,
                             .project_id = project_id,
                             .entity = "inspection_request",
                             .entity_id = *id,
                             .action = e.record.id ? "update" : "create",
                             .after = audit_image(record_json(e.input))};
            if (auto recorded = record_audit_event(conn, event); !recorded) return fail(map_db_error(recorded.error()));
            // The conditional picks the counter itself, which is then incremented. If a later row
            // fails, the outer KV_TRY returns the error and the partial counts are dropped.
            ++(e.record.id ? updated : added);
          }
          // Each row has recorded its own event in the loop, so the change is returned with an
          // empty AuditEvent and false as its third value.
          return ProjectChange{Json(nullptr), AuditEvent{}, false};
        }));
  }
  return record_json(ImportCount{.added = added, .updated = updated});
}

}  // namespace

void add_ir_import_commands(CommandList& t) {
  // Importing asks for the same write access to `measurement` as save_ir, because it stores
  // requests through the same write_ir.
  t.push_back({.name = "import_irs",
               .params = {{"projectId", "i32"}, {"version", "i32"}, {"path", "string"}},
               .result = "ImportCount",
               .body = import_irs_command,
               .access = AccessRule{"measurement", Level::Write, "projectId"}});
}

}  // namespace kv
