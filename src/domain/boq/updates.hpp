#pragma once
// Matching the rows of an edited BOQ workbook to the items by their keys and
// collecting the cells that differ, as the update import applies them.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "domain/boq/import.hpp"
#include "domain/boq/records.hpp"

namespace kv::boq {

struct UpdateEdit {
  std::int32_t item_id = 0;
  std::string field;  // "ref", "description", "unit", "remarks", "qty", "rate"
  std::string value;  // the text as read
  bool operator==(const UpdateEdit&) const = default;
};

struct UpdateMatch {
  std::vector<UpdateEdit> edits;
  std::int32_t unknown_keys = 0;
};

// Whether two texts name the same number as form numbers (trimmed, "," dropped,
// blank = 0: 12.50 equals 12.5, "" equals 0); texts that are not both numbers
// are equal only when identical.
bool numbers_equal(std::string_view a, std::string_view b);

// For each row in order: a key that names no item of `items` (through `keys`,
// key → item id) counts as unknown; a matched item gets one edit per field
// that differs, in the order ref (trimmed), description, unit (trimmed),
// remarks, then, for items that are not summary items, qty and rate by
// number. Every row is compared with the items as given, so two rows with
// one key both send their edits. Absent fields are not compared.
UpdateMatch match_update_rows(const std::vector<UpdateRow>& rows,
                              const std::unordered_map<std::string, std::int32_t>& keys,
                              const std::vector<ItemRow>& items);

}  // namespace kv::boq
