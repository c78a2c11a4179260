#pragma once
// Appending rows that come from outside the grid (pasted text, an import
// preview, a demo BOQ) as new BOQ items at the end of their bills, inside the
// caller's transaction, and the other reads and writes of the workbook
// commands: item keys, bill numbers, the exports log.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "domain/boq/import.hpp"
#include "domain/boq/records.hpp"
#include "base/result.hpp"
#include "repo/boq/edit_log.hpp"
#include "repo/db.hpp"

namespace kv::boq {

// Appends the rows in order, each inserted item joining the batch. A row's
// trimmed bill number (matched without regard to case) picks its bill, and a
// number the project lacks creates a bill "Bill {no}" after the last one,
// which joins the batch after the items (so an undo takes it back too); a
// blank number takes the default bill, else invalid "Row {n}: choose a bill.".
// Quantity and rate read as form numbers ("Row {n}: quantity must be a
// number."). A sub-item goes under the last summary row this call put into the
// same bill unless a plain row came after it there. The first failure is
// answered; the caller rolls back. With `written`, the items inserted are
// added there as stored (no amounts, codes or UDF values), in insert order;
// `written_whole`, when given, is called once they all are, before the
// full-text index is brought in step (work on them may go on beside it), and
// a failure it answers is answered.
Result<void> append_rows(Connection& conn, EditBatch& batch, std::int32_t project_id,
                         std::optional<std::int32_t> default_bill, const std::vector<ImportRow>& rows,
                         std::vector<ItemRow>* written = nullptr,
                         const std::function<Result<void>()>& written_whole = {});

// The numbers of the project's live bills, as stored.
Result<std::vector<std::string>> live_bill_numbers(Connection& conn, std::int32_t project_id);

// One row of the exports log (user, type, file, now).
Result<void> record_export(Connection& conn, std::int32_t user_id, std::string_view type, std::string_view file);

}  // namespace kv::boq
