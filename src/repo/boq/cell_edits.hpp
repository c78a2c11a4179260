#pragma once
// The writes of cell edits on existing BOQ items, inside the caller's
// transaction: each edit is validated, converted and written to the one
// column its key names in the fixed cell table (or to the item's UDF values
// or code assignments), with the before state of every touched row in the batch.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/result.hpp"
#include "repo/boq/edit_log.hpp"
#include "repo/boq/view_cache.hpp"
#include "repo/db.hpp"

namespace kv::boq {

struct CellChange {
  std::int32_t item_id = 0;
  std::string field;  // a column key, "udf:<id>" or "code:<typeId>"
  std::string value;
};

// Applies the changes in order, taking their values; the first refusal is
// answered and the caller rolls back. The items must already be known live items of the project.
// With `texts`, the stored texts of the text cells no figure reads are put
// there for each item of which nothing else was written (UDF values and codes
// aside, which every view reads). With `read`, the values of the items'
// rows as the caller read them in the same state (see image_items).
Result<void> write_cell_changes(Connection& conn, std::int32_t project_id, EditBatch& batch,
                                std::vector<CellChange>& changes,
                                std::unordered_map<std::int32_t, TextCells>* texts = nullptr, ItemStateValues* read = nullptr);

}  // namespace kv::boq
