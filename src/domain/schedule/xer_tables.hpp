#pragma once
// The tables of a read XER schedule file: only the kept tables and columns,
// each cell held as text exactly as it stood between the tabs. Cells live back
// to back in one text per table (no string of their own), so memory follows
// the kept data.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

class XerTable {
 public:
  XerTable() = default;
  explicit XerTable(std::vector<std::string> fields) : fields_(std::move(fields)) {}

  const std::vector<std::string>& fields() const { return fields_; }
  std::size_t size() const { return rows_; }
  bool empty() const { return rows_ == 0; }

  // The index of the first field of that name; -1 when the table has none.
  int column(std::string_view name) const;
  // The cell of a row at a column from column(); the empty text for -1.
  std::string_view cell(std::size_t row, int column) const;

  // Appends a row: one value per field, in field order.
  void begin_row() { ++rows_; }
  void add_cell(std::string_view value) {
    text_.append(value);
    ends_.push_back(text_.size());
  }

 private:
  std::vector<std::string> fields_;
  std::string text_;
  std::vector<std::uint64_t> ends_;  // end offset of each cell, row by row
  std::size_t rows_ = 0;
};

// Table name (exact, with case) to table. An absent table reads as empty.
class XerTables {
 public:
  // The table, or an empty one when the file did not have it.
  const XerTable& table(std::string_view name) const;
  bool empty() const { return tables_.empty(); }
  bool has(std::string_view name) const { return tables_.find(name) != tables_.end(); }

  // Replaces any table of that name read before (rows included).
  XerTable& replace(const std::string& name, XerTable table);
  XerTable* find(std::string_view name);

 private:
  std::map<std::string, XerTable, std::less<>> tables_;
};

}  // namespace kv
