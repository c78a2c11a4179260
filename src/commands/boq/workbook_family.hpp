#pragma once
// The workbook commands, each part in its own file; joined by
// add_workbook_commands (commands/boq/workbooks.cpp).
#include <cstdint>
#include <optional>
#include <vector>

#include "domain/boq/import.hpp"
#include "base/result.hpp"
#include "base/command.hpp"

namespace kv {

struct JobReporter;

namespace boq {

// Appends the rows at the end of their bills as one undoable batch
// "paste_rows" and answers the project's BoqView (its callers write `boq`): a
// default bill must be a live bill of the project ("Bill not
// found."); version guard and bump; any failure leaves nothing written. The
// view may be ready JSON text (expand_ready_json reads it as a tree).
Result<Json> paste_rows(Call& call, std::int32_t project_id, std::int32_t version,
                        std::optional<std::int32_t> default_bill, const std::vector<ImportRow>& rows);

// Writes a preview into the project: the bills it lacks (numbers compared
// without regard to case) are created, each with its own version bump and
// audit row, then all rows are appended as one "paste_rows" batch. The stored
// version must equal `version` first ("Someone saved a newer copy of this
// project."). All of it is one transaction: a failure leaves no bill and no row.
Result<Json> append_import_rows(Call& call, std::int32_t project_id, std::int32_t version,
                                const ImportPreview& preview);

void add_row_commands(CommandList& table);  // commands/boq/rows.cpp

}  // namespace boq

// The body of the "export-self-check" job: writes a sample workbook with the
// shared writer into a temporary folder, checks it, reports 20 "Writing
// workbook", 60 "Checking workbook", 90 "Workbook is valid"; fails with the
// problems found joined by "; ".
Result<void> run_export_self_check(const JobReporter& job);

void add_self_check_command(CommandList& table);  // commands/system/export_self_check.cpp

}  // namespace kv
