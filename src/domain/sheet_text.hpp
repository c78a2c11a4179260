#pragma once
// A sheet read as texts, holding only the cells that have one: the form in
// which the workbook readers hand a sheet to the calculations, so that a
// sheet costs what it holds and never the rectangle its cells span.
#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace kv {

struct TextCell {
  std::size_t col = 0;  // from the left of the sheet's used range
  std::string text;     // never empty
};

// A row holding texts: its index from the top of the sheet's used range and
// its cells from left to right.
struct TextRow {
  std::size_t index = 0;
  std::vector<TextCell> cells;

  // The text at column `col`; "" where the row holds none.
  const std::string& at(std::size_t col) const {
    static const std::string kNone;
    auto it = std::lower_bound(cells.begin(), cells.end(), col,
                               [](const TextCell& cell, std::size_t c) { return cell.col < c; });
    return it != cells.end() && it->col == col ? it->text : kNone;
  }
};

}  // namespace kv
