/*
 * Lays out a report by visiting its blocks in order with one overload per block kind. The
 * overloads share a single row counter: each starts writing where it stands and leaves it where
 * the next block begins, which is what keeps blocks from overwriting each other. Tables do the
 * most work, choosing a cell type by column kind and testing each total against the rows above it
 * before turning it into a formula.
 */
#include "export/reports/workbook.hpp"

#include <xlsxwriter.h>

#include <fmt/format.h>

#include "base/utf8_text.hpp"

namespace kv {

namespace {

using xlsx::check;

using xlsx::SheetWriter;
using xlsx::WriteResult;

std::optional<Decimal> number_of(std::string_view text) {
  auto d = parse_decimal(trim_unicode(text));
  if (!d) return std::nullopt;
  return *d;
}

// Bold labels and table headers go straight to the sheet: they do not widen their columns.
WriteResult<> write_plain(SheetWriter& sheet, std::uint32_t row, std::uint32_t col, std::string_view text,
                          lxw_format* format) {
  // The bounds are tested before the cast below, because the library's column type is narrower and
  // a large column would wrap to a wrong one.
  if (row > xlsx::kMaxRow || col > xlsx::kMaxCol) return check(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE);
  // Control characters and broken UTF-8 would make the file unreadable.
  const std::string clean = xlsx::clean_text(text);
  return check(worksheet_write_string(sheet.worksheet, row, static_cast<lxw_col_t>(col), clean.c_str(), format));
}

// Holds references to the export's own sheet and row counter, so it must not outlive them.
struct BlockWriter {
  SheetWriter& sheet;
  lxw_format* bold;
  std::uint32_t& row;

  WriteResult<> operator()(const ReportHeading& b) {
    auto w = write_plain(sheet, row, 0, b.text, bold);
    // One row on, so the block follows its heading directly; the other blocks leave an empty row
    // behind them.
    ++row;
    return w;
  }
  WriteResult<> operator()(const ReportText& b) {
    auto w = xlsx::write_text_cell(sheet, row, 0, b.text);
    row += 2;
    return w;
  }
  WriteResult<> operator()(const ReportFields& b) {
    for (const auto& [label, value] : b.pairs) {
      if (auto w = write_plain(sheet, row, 0, label, bold); !w) return w;
      if (auto w = xlsx::write_text_cell(sheet, row, 1, value); !w) return w;
      ++row;
    }
    ++row;
    return {};
  }
  WriteResult<> operator()(const ReportTable& t);
};

WriteResult<> BlockWriter::operator()(const ReportTable& t) {
  const auto& styles = *sheet.styles;
  for (std::size_t c = 0; c < t.columns.size(); ++c) {
    if (auto w = write_plain(sheet, row, std::uint32_t(c), t.columns[c].label, styles.header); !w) return w;
  }
  ++row;
  // Kept for the SUM ranges, as `row` moves on with the data.
  const std::uint32_t first = row;
  for (const ReportRow& cells : t.rows) {
    for (std::size_t c = 0; c < cells.size(); ++c) {
      // A row may have more cells than the table has columns; the extra cells are treated as text.
      const ReportColKind kind = c < t.columns.size() ? t.columns[c].kind : ReportColKind::Text;
      const auto number = kind == ReportColKind::Money || kind == ReportColKind::Number || kind == ReportColKind::Pct
                              ? number_of(cells[c])
                              : std::nullopt;
      auto w = number ? xlsx::write_number_cell(sheet, row, std::uint32_t(c), *number,
                                                kind == ReportColKind::Money ? styles.money : styles.quantity)
                      : xlsx::write_text_cell(sheet, row, std::uint32_t(c), cells[c]);
      if (!w) return w;
    }
    ++row;
  }
  if (t.total) {
    for (std::size_t c = 0; c < t.total->size(); ++c) {
      const std::string& text = (*t.total)[c];
      const auto number = number_of(text);
      const auto col = std::uint32_t(c);
      // A total cell that is not a number, such as a label, is written as bold text.
      if (!number) {
        if (auto w = write_plain(sheet, row, col, text, bold); !w) return w;
        continue;
      }
      const ReportColKind kind = c < t.columns.size() ? t.columns[c].kind : ReportColKind::Text;
      bool sum = false;
      // Percentage columns are left out, because their total is not a sum of the rows. Without
      // rows there is no range to sum.
      if ((kind == ReportColKind::Money || kind == ReportColKind::Number) && !t.rows.empty()) {
        sum = true;
        Decimal total;
        // Adds up what SUM would see, so text counts as 0. A row too short to reach this column,
        // or an overflow, leaves the total a plain number.
        for (const ReportRow& cells : t.rows) {
          if (c >= cells.size()) {
            sum = false;
            break;
          }
          auto next = total.checked_add(number_of(cells[c]).value_or(Decimal()));
          if (!next) {
            sum = false;
            break;
          }
          total = *next;
        }
        // The formula is used only if recalculating gives the report's own figure. Rows of 100.00
        // and 50.50 with a total of 150.50 become a SUM; with 150.51 the number is kept, so the
        // sheet does not contradict the report.
        sum = sum && total == *number;
      }
      // `row` is now the total's row, so the data ends one above it. With `first` 5 and three
      // rows, `row` is 8 and column 2 gets SUM(C6:C8).
      auto w = sum ? xlsx::write_formula_cell(sheet, row, col,
                                              fmt::format("SUM({}:{})", xlsx::cell_ref(first, col),
                                                          xlsx::cell_ref(row - 1, col)),
                                              *number, styles.money_total)
                   : xlsx::write_number_cell(sheet, row, col, *number, styles.money_total);
      if (!w) return w;
    }
    ++row;
  }
  ++row;
  return {};
}

}  // namespace

WriteResult<> export_report_workbook(const ReportDoc& doc, const std::filesystem::path& path) {
  auto book = xlsx::Workbook::create(path);
  if (!book) return tl::unexpected(book.error());
  auto styles = xlsx::workbook_styles(*book);
  lxw_format* bold = book->base_format();
  format_set_bold(bold);
  auto ws = book->add_sheet(doc.title);
  if (!ws) return tl::unexpected(ws.error());
  auto sheet = xlsx::begin_sheet(*ws, styles, fmt::format("{} \u2014 {}", doc.title, doc.project), {doc.subtitle});
  if (!sheet) return tl::unexpected(sheet.error());
  if (auto w = xlsx::write_text_cell(*sheet, 2, 0, fmt::format("{}  {}", doc.date, doc.currency)); !w) return w;
  // Title, subtitle and date take rows 0 to 2; row 3 stays empty.
  std::uint32_t row = 4;
  BlockWriter writer{*sheet, bold, row};
  for (const ReportBlock& block : doc.blocks) {
    if (auto w = std::visit(writer, block); !w) return w;
  }
  xlsx::finish_sheet(std::move(*sheet));
  return book->save();
}

}  // namespace kv
