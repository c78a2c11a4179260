/*
 * Writes the dashboard as a workbook with one sheet per visible section. write_dashboard_workbook
 * picks the sections and chooses a writer by key: exec_sheet for narrative text, key_sheet for the
 * main figures, and block_sheet for the rest, which passes tables on to table_block. Values arrive
 * as display text, and number_of decides whether they can become numeric cells. Formulas are
 * written with the dashboard's own figure as cached result, and the row and column numbers passed
 * around are zero-based.
 */
#include "export/dashboard/workbook.hpp"

#include <fmt/format.h>
#include <xlsxwriter.h>

#include "base/utf8_text.hpp"

namespace kv::dash {

namespace {

using xlsx::check;

using xlsx::SheetWriter;
using xlsx::WriteResult;

// Formats shared by the sheet writers. The pointers are borrowed from the workbook and from the
// styles local to write_dashboard_workbook, so they must not outlive that call.
struct Formats {
  const xlsx::WorkbookStyles* styles = nullptr;
  lxw_format* label = nullptr;
  lxw_format* paragraph = nullptr;
};

// Gives no value for text that does not parse as a decimal, which callers take as the sign to
// write the cell as text.
std::optional<Decimal> number_of(std::string_view text) {
  auto read = parse_decimal(trim_unicode(text));
  if (!read) return std::nullopt;
  return *read;
}

// Writes straight to the worksheet, bypassing the SheetWriter, so the text is not counted in the
// widths it tracks. Empty text writes nothing.
WriteResult<> write_label(lxw_worksheet* ws, std::uint32_t row, std::uint32_t col, std::string_view text,
                          lxw_format* format) {
  if (text.empty()) return {};
  return check(worksheet_write_string(ws, row, static_cast<lxw_col_t>(col), xlsx::clean_text(text).c_str(), format));
}

// Puts each paragraph in its own row of one wide column. With three narrative paragraphs in rows 2
// to 4, row 5 stays blank, the remarks heading goes to row 6 and the remarks start at row 7.
WriteResult<> exec_sheet(lxw_worksheet* ws, const DashboardView& view, const Formats& fm) {
  KV_WRITE(check(worksheet_set_column(ws, 0, 0, 110, nullptr)));
  std::uint32_t row = 2;
  for (const std::string& s : view.narrative) KV_WRITE(write_label(ws, row++, 0, s, fm.paragraph));
  if (!view.remarks.empty()) {
    ++row;
    KV_WRITE(write_label(ws, row++, 0, "Management remarks", fm.label));
    for (const std::string& s : view.remarks) KV_WRITE(write_label(ws, row++, 0, s, fm.paragraph));
  }
  return {};
}

// Returns the first tile with the key, or null; the pointer refers into view.tiles.
const Tile* tile_of(const DashboardView& view, std::string_view key) {
  for (const Tile& t : view.tiles) {
    if (t.key == key) return &t;
  }
  return nullptr;
}

// Lays the figures out in fixed rows. The formulas name cells by Excel number, one more than the
// row passed in, so row 2 is B3. Moving or inserting a row means changing the formulas that refer
// to it.
WriteResult<> key_sheet(SheetWriter& sheet, const DashboardView& view, const Formats& fm) {
  const xlsx::WorkbookStyles& st = *fm.styles;
  lxw_worksheet* ws = sheet.worksheet;
  auto amount = [&](std::string_view key) { return tile_amount(view, key); };
  auto label = [&](std::uint32_t row, const char* text) { return write_label(ws, row, 0, text, fm.label); };
  auto number = [&](std::uint32_t row, const char* text, const Decimal& value) -> WriteResult<> {
    KV_WRITE(label(row, text));
    return xlsx::write_number_cell(sheet, row, 1, value, st.money);
  };
  auto formula = [&](std::uint32_t row, const char* text, const char* f, const Decimal& cached,
                     lxw_format* format) -> WriteResult<> {
    KV_WRITE(label(row, text));
    return xlsx::write_formula_cell(sheet, row, 1, f, cached, format);
  };
  // Copies the tile's display text as it stands, since these tiles are not treated as plain
  // amounts; a missing tile gives empty text.
  auto text_row = [&](std::uint32_t row, const char* text, std::string_view key) -> WriteResult<> {
    KV_WRITE(label(row, text));
    const Tile* t = tile_of(view, key);
    return xlsx::write_text_cell(sheet, row, 1, t ? t->value : std::string());
  };
  const Decimal revised = amount("revised");
  // The final contract less the revised one still includes the pending variations, which are taken
  // off again for row 6. With revised 1,000, pending 50 and a final 1,080, this is 80 and row 6
  // shows 30, so B5+B6+B7 comes back to 1,080.
  const Decimal weighted = amount("afc").checked_sub(revised).value_or(Decimal());
  KV_WRITE(number(2, "Original contract", amount("original")));
  KV_WRITE(number(3, "Approved VOs", amount("approved")));
  KV_WRITE(formula(4, "Revised contract", "B3+B4", revised, st.money_total));
  KV_WRITE(number(5, "VOs pending", amount("pending")));
  KV_WRITE(number(6, "Anticipated variations (weighted)", weighted.checked_sub(amount("pending")).value_or(Decimal())));
  KV_WRITE(formula(7, "Anticipated final contract", "B5+B6+B7", amount("afc"), st.money_total));
  KV_WRITE(number(8, "Latest IPA (gross)", amount("latest_ipa")));
  KV_WRITE(number(9, "Certified to date (gross)", amount("certified")));
  KV_WRITE(number(10, "Paid to date", amount("paid")));
  KV_WRITE(number(11, "Outstanding", amount("outstanding")));
  KV_WRITE(number(12, "Retention held", amount("retention")));
  KV_WRITE(number(13, "Advance recovered", amount("advance")));
  // A zero revised contract gives a zero share, as the formula's IF does, and avoids the division.
  const Decimal share =
      revised.is_zero() ? Decimal() : amount("certified").checked_div(revised, 4).value_or(Decimal());
  KV_WRITE(formula(14, "Certified % of revised", "IF(B5=0,0,ROUND(B10/B5,4))", share, st.percent));
  KV_WRITE(text_row(15, "CPI", "cpi"));
  KV_WRITE(text_row(16, "Time elapsed / value %", "time"));
  KV_WRITE(text_row(17, "Early warnings open", "ew"));
  return {};
}

// The formula of a cell whose value other cells of the row give.
std::string row_formula(std::string_view section, const ReportTable& table, std::size_t col, std::uint32_t row) {
  // Looks the column up by its exact label, so a formula follows its source columns when they are
  // reordered.
  auto find = [&](std::string_view label) -> std::optional<std::uint32_t> {
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
      if (table.columns[c].label == label) return static_cast<std::uint32_t>(c);
    }
    return std::nullopt;
  };
  // Empty when either column is absent, and the caller then writes the plain value. With the
  // columns at B and C and row 4, the result is "B5-C5".
  auto difference = [&](std::string_view a, std::string_view b) -> std::string {
    auto ca = find(a), cb = find(b);
    if (!ca || !cb) return {};
    return xlsx::cell_ref(row, *ca) + "-" + xlsx::cell_ref(row, *cb);
  };
  const std::string_view label = table.columns[col].label;
  // The order of operands sets the sign: certifying less than was applied for gives a negative
  // difference. The section key is checked too, because the same label elsewhere may not be such a
  // difference.
  if (section == "ipc" && label == "Difference") return difference("Certified (gross)", "Applied (gross)");
  if ((section == "ps" || section == "pc") && label == "Balance") return difference("Allowance", "Instructed");
  if ((section == "ps" || section == "pc") && label == "Adjustment") return difference("Certified", "Allowance");
  return {};
}

// Writes the header, the rows, an optional total and a blank row, starting at row and leaving it
// where the next block begins.
WriteResult<> table_block(SheetWriter& sheet, std::string_view section, const ReportTable& table, std::uint32_t& row,
                          const Formats& fm) {
  const xlsx::WorkbookStyles& st = *fm.styles;
  lxw_worksheet* ws = sheet.worksheet;
  for (std::size_t c = 0; c < table.columns.size(); ++c) {
    KV_WRITE(write_label(ws, row, static_cast<std::uint32_t>(c), table.columns[c].label, st.header));
  }
  ++row;
  // Kept for the SUM range of the total, as row moves on with each line.
  const std::uint32_t first = row;
  for (const ReportRow& cells : table.rows) {
    for (std::size_t c = 0; c < cells.size(); ++c) {
      const auto col = static_cast<std::uint32_t>(c);
      const ReportColKind kind = c < table.columns.size() ? table.columns[c].kind : ReportColKind::Text;
      const auto number = number_of(cells[c]);
      // Text and date columns stay text even where a cell reads as a number; a reference such as
      // 1.10 would otherwise turn into 1.1. The exception is a numeric cell for which row_formula
      // has a formula. Cells beyond the declared columns count as text.
      if (!number || kind == ReportColKind::Text || kind == ReportColKind::Date) {
        const std::string formula = number && c < table.columns.size() ? row_formula(section, table, c, row) : "";
        if (!formula.empty()) {
          KV_WRITE(xlsx::write_formula_cell(sheet, row, col, formula, *number, st.money));
        } else {
          KV_WRITE(xlsx::write_text_cell(sheet, row, col, cells[c]));
        }
        continue;
      }
      const std::string formula = row_formula(section, table, c, row);
      if (!formula.empty()) {
        KV_WRITE(xlsx::write_formula_cell(sheet, row, col, formula, *number, st.money));
      } else {
        KV_WRITE(xlsx::write_number_cell(sheet, row, col, *number,
                                             kind == ReportColKind::Money ? st.money : st.quantity));
      }
    }
    ++row;
  }
  if (table.total) {
    const ReportRow& total = *table.total;
    for (std::size_t c = 0; c < total.size(); ++c) {
      const auto col = static_cast<std::uint32_t>(c);
      const bool money = c < table.columns.size() && table.columns[c].kind == ReportColKind::Money;
      const auto number = number_of(total[c]);
      // Only a money column with a numeric total and at least one row can get a SUM; other totals
      // are written as bold text.
      if (money && number && !table.rows.empty()) {
        Decimal sum;
        for (const ReportRow& cells : table.rows) {
          // A cell that is not a number adds zero, in line with SUM skipping text cells.
          if (c < cells.size()) sum = sum.checked_add(number_of(cells[c]).value_or(Decimal())).value_or(sum);
        }
        // The formula is used only if the rows really add up to the given total, since
        // recalculation would otherwise change it. Rows of 100 and 250 with a total of 350 get a
        // SUM; with a total of 400 the number is written as it is.
        if (sum == *number) {
          const std::string formula = fmt::format("SUM({}:{})", xlsx::cell_ref(first, col), xlsx::cell_ref(row - 1, col));
          KV_WRITE(xlsx::write_formula_cell(sheet, row, col, formula, *number, st.money_total));
        } else {
          KV_WRITE(xlsx::write_number_cell(sheet, row, col, *number, st.money_total));
        }
      } else {
        KV_WRITE(write_label(ws, row, col, total[c], fm.label));
      }
    }
    ++row;
  }
  ++row;
  return {};
}

// Stacks the section's blocks downwards through one shared row counter. The section key goes along
// to table_block because the row formulas depend on it.
WriteResult<> block_sheet(SheetWriter& sheet, const DashSection& section, const Formats& fm) {
  const xlsx::WorkbookStyles& st = *fm.styles;
  std::uint32_t row = 2;
  for (const ReportBlock& block : section.blocks) {
    if (const auto* h = std::get_if<ReportHeading>(&block)) {
      KV_WRITE(write_label(sheet.worksheet, row++, 0, h->text, fm.label));
    } else if (const auto* t = std::get_if<ReportText>(&block)) {
      KV_WRITE(xlsx::write_text_cell(sheet, row++, 0, t->text));
    } else if (const auto* f = std::get_if<ReportFields>(&block)) {
      for (const auto& [label, value] : f->pairs) {
        KV_WRITE(write_label(sheet.worksheet, row, 0, label, fm.label));
        // A numeric value takes the money format whatever its label says, as the pairs carry no
        // column kind.
        if (auto number = number_of(value)) {
          KV_WRITE(xlsx::write_number_cell(sheet, row, 1, *number, st.money));
        } else {
          KV_WRITE(xlsx::write_text_cell(sheet, row, 1, value));
        }
        ++row;
      }
      ++row;
    } else if (const auto* table = std::get_if<ReportTable>(&block)) {
      KV_WRITE(table_block(sheet, section.key, *table, row, fm));
    }
  }
  return {};
}

}  // namespace

// Zero stands both for a missing tile and for one whose text is not a number, so callers cannot
// tell these from a real zero.
Decimal tile_amount(const DashboardView& view, std::string_view key) {
  const Tile* t = tile_of(view, key);
  if (!t) return Decimal();
  return number_of(t->value).value_or(Decimal());
}

WriteResult<> write_dashboard_workbook(const DashboardView& view, const std::vector<std::string>& visible,
                                       const std::filesystem::path& path) {
  auto book = xlsx::Workbook::create(path);
  if (!book) return tl::unexpected(book.error());
  const xlsx::WorkbookStyles styles = xlsx::workbook_styles(*book);
  // Two separate formats are needed: libxlsxwriter cells share a format by pointer, so bold set on
  // one would show in every cell that uses it.
  Formats fm{&styles, book->base_format(), book->base_format()};
  format_set_bold(fm.label);
  format_set_text_wrap(fm.paragraph);
  format_set_align(fm.paragraph, LXW_ALIGN_VERTICAL_TOP);
  bool any = false;
  // The sheets follow the order of the visible keys, not that of view.sections, and a key without
  // a section is skipped.
  for (const std::string& key : visible) {
    const DashSection* section = nullptr;
    for (const DashSection& s : view.sections) {
      if (s.key == key) {
        section = &s;
        break;
      }
    }
    if (!section) continue;
    any = true;
    auto ws = book->add_sheet(section->title);
    if (!ws) return tl::unexpected(ws.error());
    auto sheet = xlsx::begin_sheet(*ws, styles,
                                   fmt::format("{} \u2014 {} (cut-off {})", section->title, view.title, view.cutoff),
                                   {""});
    if (!sheet) return tl::unexpected(sheet.error());
    if (key == "exec") {
      KV_WRITE(exec_sheet(*ws, view, fm));
    } else if (key == "key") {
      KV_WRITE(key_sheet(*sheet, view, fm));
      xlsx::finish_sheet(std::move(*sheet));
      // Set after finish_sheet so that this fixed width is the one that stands; the labels in
      // column A went through write_label and were never measured.
      KV_WRITE(check(worksheet_set_column(*ws, 0, 0, 36, nullptr)));
    } else {
      KV_WRITE(block_sheet(*sheet, *section, fm));
      xlsx::finish_sheet(std::move(*sheet));
    }
  }
  // An Excel workbook needs at least one sheet, so a note takes the place of the sections when
  // none matched.
  if (!any) {
    auto ws = book->add_sheet("Dashboard");
    if (!ws) return tl::unexpected(ws.error());
    KV_WRITE(check(worksheet_write_string(*ws, 0, 0, "No sections are visible.", nullptr)));
  }
  return book->save();
}

}  // namespace kv::dash
