#pragma once
// The measurement_sheets table: the live sheets of a project and their writes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "domain/site/records.hpp"
#include "repo/db.hpp"

namespace kv {

// The project's live sheets by date, then number (both as text).
Result<std::vector<SheetRecord>> list_sheet_records(Connection& conn, std::int32_t project_id);

// Inserts a new sheet (new ULID, created_at = updated_at = now); its id.
Result<std::int32_t> insert_sheet(Connection& conn, std::int32_t project_id, const SheetRecord& sheet);
// Rewrites every field of sheet `sheet.id` and its updated_at.
Result<void> update_sheet(Connection& conn, const SheetRecord& sheet);
// Soft-deletes the sheet; its lines, quantity and link stay.
Result<void> delete_sheet(Connection& conn, std::int32_t id);

}  // namespace kv
