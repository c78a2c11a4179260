/*
 * Each table's cells sit in one text, and a list of end offsets marks where each stops. A column
 * name is first turned into an index, and row and index together pick the slot in that list. The
 * returned views point into the table, so changing or replacing it leaves them dangling.
 */
#include "domain/schedule/xer_tables.hpp"

namespace kv {

int XerTable::column(std::string_view name) const {
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i] == name) return static_cast<int>(i);
  }
  return -1;
}

std::string_view XerTable::cell(std::size_t row, int column) const {
  // An empty text, never a null view (which a database binding would read as NULL).
  static constexpr std::string_view kEmpty = "";
  if (column < 0 || row >= rows_ || fields_.empty()) return kEmpty;
  const std::size_t index = row * fields_.size() + static_cast<std::size_t>(column);
  if (index >= ends_.size()) return kEmpty;
  // A cell begins where the one before it ended: with ends 3, 3, 8, index 1 is empty and index 2
  // covers bytes 3 to 7.
  const std::uint64_t begin = index == 0 ? 0 : ends_[index - 1];
  return std::string_view(text_).substr(begin, ends_[index] - begin);
}

const XerTable& XerTables::table(std::string_view name) const {
  static const XerTable kEmpty;
  auto it = tables_.find(name);
  return it == tables_.end() ? kEmpty : it->second;
}

XerTable& XerTables::replace(const std::string& name, XerTable table) {
  return tables_.insert_or_assign(name, std::move(table)).first->second;
}

XerTable* XerTables::find(std::string_view name) {
  auto it = tables_.find(name);
  return it == tables_.end() ? nullptr : &it->second;
}

}  // namespace kv
