#pragma once
// The measurement_sheets table: the live sheets of a project and their writes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "repo/db.hpp"

namespace kv {

// One sheet as stored: `dims` is the JSON text of its lines, `qty_s` the
// computed quantity ×10,000.
struct SheetRecord {
  std::optional<std::int32_t> id;
  std::string no;
  std::int32_t item_id = 0;
  std::string location;
  std::string dims = "[]";
  std::int64_t qty_s = 0;
  std::string status;
  std::string date;
  std::optional<std::int32_t> ir_id;
};

// The project's live sheets by date, then number (both as text).
Result<std::vector<SheetRecord>> list_sheet_records(Connection& conn, std::int32_t project_id);

// Inserts a new sheet (new ULID, created_at = updated_at = now); its id.
Result<std::int32_t> insert_sheet(Connection& conn, std::int32_t project_id, const SheetRecord& sheet);
// Rewrites every field of sheet `sheet.id` and its updated_at.
Result<void> update_sheet(Connection& conn, const SheetRecord& sheet);
// Soft-deletes the sheet; its lines, quantity and link stay.
Result<void> delete_sheet(Connection& conn, std::int32_t id);

}  // namespace kv
