// OpenDocument spreadsheets (ods): the tables of content.xml with their
// repeated rows and cells, typed values and formulas.
#include <charconv>
#include <memory>

#include <fmt/format.h>

#include "import/workbook.hpp"
#include "import/xml_parts.hpp"
#include "import/zip_reader.hpp"

namespace kv::import {

namespace {

using Fail = tl::unexpected<FormatFailure>;

// For a file that is missing or fails while being read: the false says it is not of the wrong
// kind.
Fail failure(std::string text) { return Fail(FormatFailure{false, std::move(text)}); }

// The text of a paragraph: text nodes, spaces (text:s c="n"), tabs, line
// breaks, spans and links.
void paragraph_text(const pugi::xml_node& node, std::string& out) {
  for (pugi::xml_node c : node.children()) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
      out += c.value();
    } else if (c.type() == pugi::node_element) {
      std::string_view name = local_name(c.name());
      if (name == "s") {
        // A missing count means one space. The cap keeps a huge count from filling memory: c="3"
        // adds three spaces, c="5000" adds 1000.
        unsigned n = attribute(c, "c").as_uint(1);
        out.append(std::min(n, 1000u), ' ');
      } else if (name == "tab") {
        out += '\t';
      } else if (name == "line-break") {
        out += '\n';
      } else if (name != "annotation" && name != "note") {
        // Any other element, such as a span or a link, is walked for the text inside it.
        // Annotations and notes are left out, or their words would run into the cell's own text.
        paragraph_text(c, out);
      }
    }
  }
}

std::string cell_string(const pugi::xml_node& cell) {
  // The attribute wins over the paragraphs whenever it is present, even when it is empty.
  if (pugi::xml_attribute sv = attribute(cell, "string-value")) return sv.value();
  std::string out;
  bool first = true;
  for (pugi::xml_node p : cell.children()) {
    // Just the cell's direct paragraphs count, joined by line breaks. A paragraph inside an
    // annotation lies one level deeper and so stays out of the value.
    if (p.type() != pugi::node_element || !is_named(p, "p")) continue;
    if (!first) out += '\n';
    first = false;
    paragraph_text(p, out);
  }
  return out;
}

// The declared value type decides which attribute is read. A cell without a type is empty even if
// it has paragraphs, and a type not listed here falls through to the cell's text.
CellValue cell_value(const pugi::xml_node& cell) {
  std::string_view type = attribute(cell, "value-type").value();
  if (type.empty()) return {};
  if (type == "float" || type == "percentage" || type == "currency") {
    std::string_view v = attribute(cell, "value").value();
    double d = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
    // A missing, malformed or out-of-range number such as "1e999" keeps the cell's text instead of
    // losing the cell.
    if (ec != std::errc()) return CellValue::string(cell_string(cell));
    return CellValue::floating(d);
  }
  if (type == "date") return CellValue::iso(CellValue::Type::DateTimeIso, attribute(cell, "date-value").value());
  if (type == "time") return CellValue::iso(CellValue::Type::DurationIso, attribute(cell, "time-value").value());
  if (type == "boolean") {
    std::string_view v = attribute(cell, "boolean-value").value();
    return CellValue::boolean(v == "true" || v == "1");
  }
  std::string text = cell_string(cell);
  if (type == "error") {
    // An error whose text is not a known one stays in the sheet as a plain string.
    if (auto e = cell_error_from_text(text)) return CellValue::err(*e);
  }
  return CellValue::string(std::move(text));
}

// Lays down the rows under one element. `row` is the index of the next row, from 0, and is passed
// by reference so that numbering runs on through nested groups: if a group ends after row 4, the
// next row outside it is 5.
tl::expected<void, std::string> read_rows(const pugi::xml_node& container, std::uint32_t& row, SheetBuilder& builder) {
  for (pugi::xml_node n : container.children()) {
    if (n.type() != pugi::node_element) continue;
    std::string_view name = local_name(n.name());
    if (name == "table-header-rows" || name == "table-row-group" || name == "table-rows") {
      if (auto r = read_rows(n, row, builder); !r) return r;
      continue;
    }
    if (name != "table-row") continue;
    // A missing count reads as 1 and a written 0 is raised to 1, so each row element takes up at
    // least one row.
    std::uint64_t repeat = std::max<std::uint64_t>(1, attribute(n, "number-rows-repeated").as_ullong(1));
    // Collect the row's cells once; a repeated row with values is laid down repeatedly.
    struct Cell {
      std::uint32_t col;
      CellValue value;
      std::string formula;
    };
    std::vector<Cell> cells;
    std::uint64_t col = 0;
    for (pugi::xml_node c : n.children()) {
      if (c.type() != pugi::node_element) continue;
      std::string_view cname = local_name(c.name());
      if (cname != "table-cell" && cname != "covered-table-cell") continue;
      std::uint64_t cols = std::max<std::uint64_t>(1, attribute(c, "number-columns-repeated").as_ullong(1));
      CellValue value = cell_value(c);
      std::string formula = attribute(c, "formula").value();
      // Cells with neither value nor formula just move the column on, so a long run of empty cells
      // stores nothing and may reach past the last column without a refusal. A formula with an
      // empty value is still kept.
      if (!value.empty() || !formula.empty()) {
        if (col + cols > kMaxSheetCols) return tl::unexpected(std::string("a cell lies outside the sheet"));
        // Asked before the copies are made, so that a large repeat count is refused before it
        // takes memory.
        if (auto room = builder.check_room(cells.size() + cols); !room) return room;
        for (std::uint64_t k = 0; k < cols; ++k) cells.push_back({std::uint32_t(col + k), value, formula});
      }
      col += cols;
    }
    if (!cells.empty()) {
      if (row + repeat > kMaxSheetRows) return tl::unexpected(std::string("a row lies outside the sheet"));
      // The whole block is repeat times cells: 3 repeats of a row with 4 cells ask for 12. Cutting
      // the repeat to kMaxCells + 1 keeps the product small enough to compute while leaving it
      // above kMaxCells.
      if (auto room = builder.check_room(std::min<std::uint64_t>(repeat, kMaxCells + 1) * cells.size()); !room) return room;
      for (std::uint64_t k = 0; k < repeat; ++k) {
        for (const Cell& c : cells) {
          auto r = std::uint32_t(row + k);
          if (auto put = builder.put(r, c.col, c.value); !put) return put;
          if (!c.formula.empty()) {
            if (auto put = builder.put_formula(r, c.col, c.formula); !put) return put;
          }
        }
      }
    }
    // Trailing empty rows are often repeated to the end of the sheet; they only move the count.
    row = std::uint32_t(std::min<std::uint64_t>(row + repeat, kMaxSheetRows));
  }
  return {};
}

}  // namespace

// Opens the package, parses content.xml and builds one sheet for each table in document order. The
// failure's flag separates a file that is no ods (no zip package, no content.xml, no spreadsheet
// body) from one that is missing or breaks during the read; the first sheet that fails ends the
// whole read.
FormatResult read_ods(const std::filesystem::path& path) {
  auto zip = ZipReader::open(path);
  if (!zip) {
    // Looked up after the open has failed, to tell an absent file from one that is not a zip
    // package.
    bool missing = !std::filesystem::exists(path);
    return Fail(FormatFailure{!missing, missing ? "No such file or directory" : zip.error()});
  }
  if (!zip->find("content.xml")) return Fail(FormatFailure{true, "the package has no content.xml"});
  auto bytes = zip->read_named("content.xml");
  if (!bytes) return failure(fmt::format("content.xml: {}", bytes.error()));
  std::string text = std::move(**bytes);
  pugi::xml_document doc;
  XmlBudget budget;
  if (auto parsed = parse_part(doc, text, "content.xml", &budget); !parsed) return failure(parsed.error());

  WorkbookData data;
  // One budget is handed to each sheet's builder, so the cells of all sheets count together.
  CellBudget cells;
  pugi::xml_node body = child(doc.document_element(), "body");
  pugi::xml_node spreadsheet = child(body, "spreadsheet");
  if (!spreadsheet) return Fail(FormatFailure{true, "the document is not a spreadsheet"});
  for (pugi::xml_node table : spreadsheet.children()) {
    if (table.type() != pugi::node_element || !is_named(table, "table")) continue;
    std::string name = attribute(table, "name").value();
    SheetBuilder builder(name, &cells);
    // Row numbers start again at 0 for each table.
    std::uint32_t row = 0;
    if (auto r = read_rows(table, row, builder); !r) return failure(fmt::format("sheet {}: {}", name, r.error()));
    auto sheet = std::move(builder).finish();
    if (!sheet) return failure(sheet.error());
    data.sheets.push_back(std::move(*sheet));
  }
  return data;
}

}  // namespace kv::import
