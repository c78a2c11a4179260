/*
 * Writes one payment application as two linked sheets. The items sheet is filled row by row, with
 * write_to_date called once for the applied and once for the certified basis. The summary sheet
 * then gets the contract terms, one column of lines for each basis and a difference column, with
 * formulas that point back into the items sheet by name and row range. Both sheet names are
 * therefore settled before any cell is written. Formulas are stored together with figures taken or
 * derived from the PeriodDetail, so the two must describe the same calculation.
 */
#include "export/valuation/ipc_workbook.hpp"

#include <xlsxwriter.h>

#include <fmt/format.h>

#include "domain/status_labels.hpp"

#include <algorithm>
#include <array>

namespace kv {

namespace {

using xlsx::check;

using xlsx::WriteError;
using xlsx::WriteResult;

// Text that does not parse counts as 0 rather than stopping the export.
Decimal num(std::string_view text) { return xlsx::decimal_or_zero(text); }

// a − b exactly; 0 when the difference leaves the decimal range.
Decimal difference(std::string_view a, std::string_view b) {
  auto d = num(a).checked_sub(num(b));
  return d ? d->normalized() : Decimal(0);
}

// Items sheet columns (zero-based).
constexpr std::uint32_t kRef = 0, kDescription = 1, kUnit = 2, kBoqQty = 3, kRate = 4, kType = 5, kPrevSub = 6,
                        kSub = 7, kSubThis = 8, kSubValue = 9, kPrevAppr = 10, kAppr = 11, kApprThis = 12,
                        kApprValue = 13, kSubAmount = 14, kApprAmount = 15;

// Summary sheet: line rows (zero-based 2..13 are Excel rows 3..14).
constexpr std::uint32_t kFirstLineRow = 2;
// Whether a value is its quantity at the rate, so the sheet may compute it; a
// sum valued at an amount is written as that amount.
bool value_follows_quantity(const Decimal& value, const Decimal& qty, const Decimal& rate) {
  // A quantity of 3 at 0.335 gives 1.005, which rounds to 1.01, so a value of 1.01 follows and
  // 1.00 does not. A product outside the decimal range counts as not following, and the value is
  // then written as an amount.
  auto product = qty.checked_mul(rate);
  return product && product->round_dp(2, Rounding::HalfAwayFromZero) == value;
}

// The order is the row order on the summary sheet: each enumerator is added to kFirstLineRow and
// also indexes kLineLabels, so the labels must be kept in step. Hc is 7, which puts it on
// zero-based row 9, Excel row 10.
enum Line : std::uint32_t { A, B, C, D, E, F, K, Hc, G, H, I, J, kLineCount };
constexpr std::array<std::pair<const char*, const char*>, kLineCount> kLineLabels = {{
    {"A", "Work done to date"},
    {"B", "Variations to date"},
    {"C", "Materials on site"},
    {"D", "Gross value to date (A + B + C)"},
    {"E", "Retention"},
    {"F", "Advance recovered"},
    {"K", "Other deductions to date"},
    {"Hc", "Net to date (D − E − F − K)"},
    {"G", "Previous certificates"},
    {"H", "Net this certificate (Hc − G)"},
    {"I", "VAT"},
    {"J", "Amount due (H + I)"},
}};

// Returns a reference into the given lines, which must outlive its use. J is served by the default
// branch, so a new enumerator without a case of its own would silently show the J figure.
const std::string& line_text(const Lines& l, Line line) {
  switch (line) {
    case A: return l.a;
    case B: return l.b;
    case C: return l.c;
    case D: return l.d;
    case E: return l.e;
    case F: return l.f;
    case K: return l.k;
    case Hc: return l.hc;
    case G: return l.g;
    case H: return l.h;
    case I: return l.i;
    default: return l.j;
  }
}

// The contract terms block: Excel rows 19..24, values in column C.
constexpr std::uint32_t kTermsHeadingRow = 17;
// These are one-based Excel rows, unlike the zero-based kTermsHeadingRow and kFirstLineRow. term()
// uses them as they are, while write_summary_sheet subtracts 1 before writing a cell.
constexpr std::uint32_t kSumRow = 19, kRetentionRow = 20, kLimitRow = 21, kAdvanceRow = 22, kRecoveryRow = 23,
                        kVatRow = 24;
// kVatRow gives $C$24. Both value columns read the same term cells, and the dollar signs keep the
// reference fixed when a formula is copied.
std::string term(std::uint32_t excel_row) { return fmt::format("$C${}", excel_row); }

// Column letters of the items sheet, for the formulas of its rows.
constexpr std::array<std::string_view, kApprAmount + 1> kLetters = {"A", "B", "C", "D", "E", "F", "G", "H",
                                                                    "I", "J", "K", "L", "M", "N", "O", "P"};

// The figures of one basis of an item row, each read once from its text.
struct Basis {
  // write_items_sheet fills this by position, so the order of the fields matters.
  Decimal prev, qty, value;
};

// One basis of an item row: previous and to-date quantities, this period and
// the value. A value that is not its quantity at the rate (a sum valued at an
// instructed amount, whatever its rate) is written as that amount in the
// basis's amount column and the value cell takes it from there, so that the
// lines, which add the amounts to the quantities at their rates, recalculate
// to it and the quantities stay those of the application. `formula` is room
// reused by every cell.
WriteResult<> write_to_date(xlsx::SheetWriter& sheet, std::string& formula, std::uint32_t row, std::uint32_t prev_col,
                            std::uint32_t qty_col, std::uint32_t this_col, std::uint32_t value_col,
                            std::uint32_t amount_col, const Basis& b, const Decimal& rate) {
  const xlsx::WorkbookStyles& st = *sheet.styles;
  // Formulas count rows from 1; the wider type keeps the addition from wrapping.
  const std::uint64_t excel_row = std::uint64_t(row) + 1;
  // Each call empties the shared string and starts a new formula, so the previous text must
  // already have been written to its cell.
  auto out = [&formula] {
    formula.clear();
    return std::back_inserter(formula);
  };
  KV_WRITE(xlsx::write_number_cell(sheet, row, prev_col, b.prev, st.quantity));
  KV_WRITE(xlsx::write_number_cell(sheet, row, qty_col, b.qty, st.quantity));
  // On the applied side of the first item the formula is H3-G3. If the subtraction leaves the
  // decimal range, only the cached result falls back to 0; the formula is written all the same.
  auto difference = b.qty.checked_sub(b.prev);
  fmt::format_to(out(), "{}{}-{}{}", kLetters[qty_col], excel_row, kLetters[prev_col], excel_row);
  KV_WRITE(xlsx::write_formula_cell(sheet, row, this_col, formula, difference ? difference->normalized() : Decimal(0),
                                    st.quantity));
  // Here the amount cell is left empty, and the summary relies on that: its formulas multiply
  // quantity by rate only where the amount cell is blank. For the first item the applied value is
  // ROUND(H3*E3,2).
  if (value_follows_quantity(b.value, b.qty, rate)) {
    fmt::format_to(out(), "ROUND({}{}*{}{},2)", kLetters[qty_col], excel_row, kLetters[kRate], excel_row);
    return xlsx::write_formula_cell(sheet, row, value_col, formula, b.value, st.money);
  }
  // With an amount of 500 on the first item's applied side, O3 holds 500 and J3 becomes
  // ROUND(O3,2). The filled amount cell also takes the row out of the quantity-times-rate sum on
  // the summary.
  KV_WRITE(xlsx::write_number_cell(sheet, row, amount_col, b.value, st.money));
  fmt::format_to(out(), "ROUND({}{},2)", kLetters[amount_col], excel_row);
  return xlsx::write_formula_cell(sheet, row, value_col, formula, b.value, st.money);
}

WriteResult<> write_items_sheet(xlsx::SheetWriter& sheet, const PeriodDetail& detail) {
  const xlsx::WorkbookStyles& st = *sheet.styles;
  std::string formula;
  for (std::size_t k = 0; k < detail.items.size(); ++k) {
    const PeriodItem& it = detail.items[k];
    // Item k sits on Excel row k + 3, below the title and headers. The summary ranges start at row
    // 3 for the same reason.
    const auto row = static_cast<std::uint32_t>(k + 2);
    KV_WRITE(xlsx::write_text_cell(sheet, row, kRef, it.reference));
    KV_WRITE(xlsx::write_text_cell(sheet, row, kDescription, it.description));
    KV_WRITE(xlsx::write_text_cell(sheet, row, kUnit, it.unit));
    // A summary row carries text and the type S but no figures. The line formulas match only C and
    // V, so it adds nothing to them.
    if (it.is_summary) {
      KV_WRITE(xlsx::write_text_cell(sheet, row, kType, "S"));
      continue;
    }
    const Decimal rate = num(it.rate);
    KV_WRITE(xlsx::write_number_cell(sheet, row, kBoqQty, num(it.boq_qty), st.quantity));
    KV_WRITE(xlsx::write_number_cell(sheet, row, kRate, rate, st.money));
    // The letter decides which summary line counts the item: C goes to line A and V to line B.
    KV_WRITE(xlsx::write_text_cell(sheet, row, kType, it.is_vo ? "V" : "C"));
    KV_WRITE(write_to_date(sheet, formula, row, kPrevSub, kSub, kSubThis, kSubValue, kSubAmount,
                           {num(it.prev_sub), num(it.sub), num(it.sub_value)}, rate));
    KV_WRITE(write_to_date(sheet, formula, row, kPrevAppr, kAppr, kApprThis, kApprValue, kApprAmount,
                           {num(it.prev_appr), num(it.appr), num(it.appr_value)}, rate));
  }
  return {};
}

// One value column of the summary (C applied, D certified).
WriteResult<> write_line_column(xlsx::SheetWriter& sheet, const PeriodDetail& detail, std::uint32_t col,
                                const Lines& lines, const Decimal& mos, const std::string& items_sheet,
                                std::uint32_t last_row, std::uint32_t qty_col, std::uint32_t amount_col) {
  const xlsx::WorkbookStyles& st = *sheet.styles;
  // For ten items the last row is 12, and the applied quantities become a range such as 'IPC 3
  // items'!H3:H12. The sheet name must arrive already quoted.
  auto range = [&](std::uint32_t items_col) {
    const std::string letters = xlsx::column_letters(items_col);
    return fmt::format("{}!{}3:{}{}", items_sheet, letters, letters, last_row);
  };
  // Line A in column 2 is C3 and line J is C14.
  auto at = [&](Line line) { return xlsx::cell_ref(kFirstLineRow + line, col); };
  auto cached = [&](Line line) { return num(line_text(lines, line)); };
  // Pairs the formula with the figure of the same line from `lines`, so the cell shows that figure
  // until the sheet is recalculated. J alone gets the bold total style.
  auto formula = [&](Line line, const std::string& text) {
    return xlsx::write_formula_cell(sheet, kFirstLineRow + line, col, text, cached(line),
                                    line == J ? st.money_total : st.money);
  };
  auto number = [&](Line line, const Decimal& value) {
    return xlsx::write_number_cell(sheet, kFirstLineRow + line, col, value, st.money);
  };
  const std::string f_range = range(kType), q_range = range(qty_col), e_range = range(kRate),
                    o_range = range(amount_col);
  const std::string hc = fmt::format("ROUND({}-{}-{}-{},2)", at(D), at(E), at(F), at(K));
  const std::string vat = fmt::format("ROUND({}*{}/100,2)", at(H), term(kVatRow));

  if (detail.hist) {
    for (Line line : {A, B, C, D, E, F, K}) KV_WRITE(number(line, cached(line)));
    KV_WRITE(detail.hist->net ? number(Hc, cached(Hc)) : formula(Hc, hc));
    KV_WRITE(number(G, cached(G)));
    KV_WRITE(formula(H, fmt::format("ROUND({}-{},2)", at(Hc), at(G))));
    KV_WRITE(detail.hist->vat ? number(I, cached(I)) : formula(I, vat));
    return formula(J, fmt::format("ROUND({}+{},2)", at(H), at(I)));
  }
  // The items at their quantities and rates, those valued at an amount by it.
  auto work = [&](const char* type) {
    // The first sum takes quantity times rate for rows of the type whose amount cell is blank, the
    // second adds the amounts, so no row counts twice. One C item of 10 at 5.00 and another valued
    // at 200 give 50 + 200 = 250. Rounding is applied once, to the sum.
    return fmt::format("ROUND(SUMPRODUCT(({0}=\"{1}\")*({2}=\"\")*{3}*{4})+SUMPRODUCT(({0}=\"{1}\")*{2}),2)", f_range,
                       type, o_range, q_range, e_range);
  };
  KV_WRITE(formula(A, work("C")));
  KV_WRITE(formula(B, work("V")));
  // Materials come from the argument because no column of the items sheet holds them.
  KV_WRITE(number(C, mos));
  KV_WRITE(formula(D, fmt::format("ROUND({}+{}+{},2)", at(A), at(B), at(C))));
  // Retention is a share of the gross value, capped by a share of the contract sum. With a gross
  // of 400,000, 10 % retention, a sum of 1,000,000 and a 3 % limit, the lesser of 40,000 and
  // 30,000 is taken: 30,000.
  KV_WRITE(formula(E, fmt::format("ROUND(MIN({}*{}/100,{}*{}/100),2)", at(D), term(kRetentionRow), term(kSumRow),
                                  term(kLimitRow))));
  // Recovery grows with the gross value until the whole advance is recovered. A 10 % advance on
  // 1,000,000 is 100,000; at 20 % of a 400,000 gross the recovery is 80,000, which is still below
  // it.
  KV_WRITE(formula(F, fmt::format("ROUND(MIN({}*{}/100,{}*{}/100),2)", term(kSumRow), term(kAdvanceRow), at(D),
                                  term(kRecoveryRow))));
  // K, like G below, has no cells in this workbook to be worked out from, so it is written as a
  // number.
  KV_WRITE(number(K, cached(K)));
  KV_WRITE(formula(Hc, hc));
  KV_WRITE(number(G, cached(G)));
  KV_WRITE(formula(H, fmt::format("ROUND({}-{},2)", at(Hc), at(G))));
  KV_WRITE(formula(I, vat));
  return formula(J, fmt::format("ROUND({}+{},2)", at(H), at(I)));
}

WriteResult<> write_summary_sheet(xlsx::SheetWriter& sheet, lxw_format* bold_label, const PeriodDetail& detail,
                                  const std::string& items_sheet, std::uint32_t last_row) {
  const xlsx::WorkbookStyles& st = *sheet.styles;
  // Goes to the library directly because write_text_cell offers no choice of format.
  KV_WRITE(check(worksheet_write_string(sheet.worksheet, kTermsHeadingRow, 1, "Contract terms", bold_label)));
  const Terms& t = detail.terms;
  const std::array<std::tuple<std::uint32_t, const char*, const std::string*, lxw_format*>, 6> terms = {{
      {kSumRow, "Original contract sum", &detail.original_sum, st.money},
      {kRetentionRow, "Retention %", &t.retention_pct, st.quantity},
      {kLimitRow, "Retention limit % of contract", &t.retention_limit_pct, st.quantity},
      {kAdvanceRow, "Advance % of contract", &t.advance_pct, st.quantity},
      {kRecoveryRow, "Advance recovery % of gross", &t.recovery_pct, st.quantity},
      {kVatRow, "VAT %", &t.vat_pct, st.quantity},
  }};
  for (const auto& [excel_row, label, value, format] : terms) {
    KV_WRITE(xlsx::write_text_cell(sheet, excel_row - 1, 1, label));
    // Percentages are stored as whole figures, 10 for 10 %, which is why the line formulas divide
    // by 100 and the percent style is not used here.
    KV_WRITE(xlsx::write_number_cell(sheet, excel_row - 1, 2, num(*value), format));
  }
  for (std::uint32_t line = 0; line < kLineCount; ++line) {
    KV_WRITE(xlsx::write_text_cell(sheet, kFirstLineRow + line, 0, kLineLabels[line].first));
    KV_WRITE(xlsx::write_text_cell(sheet, kFirstLineRow + line, 1, kLineLabels[line].second));
  }
  const Decimal mos = num(detail.mos);
  // Without a certified figure for materials, the certified column uses the applied one.
  const Decimal mos_appr = detail.mos_appr ? num(*detail.mos_appr) : mos;
  // Column C reads quantities and amounts from columns H and O of the items sheet; column D, in
  // the next call, reads L and P.
  KV_WRITE(write_line_column(sheet, detail, 2, detail.applied, mos, items_sheet, last_row, kSub, kSubAmount));
  KV_WRITE(write_line_column(sheet, detail, 3, detail.certified, mos_appr, items_sheet, last_row, kAppr, kApprAmount));
  for (std::uint32_t line = 0; line < kLineCount; ++line) {
    const std::uint32_t row = kFirstLineRow + line;
    const Line l = static_cast<Line>(line);
    // Certified minus applied, so a cut shows as negative: 1,000 applied and 900 certified give
    // -100.
    KV_WRITE(xlsx::write_formula_cell(sheet, row, 4, fmt::format("{}-{}", xlsx::cell_ref(row, 3), xlsx::cell_ref(row, 2)),
                                      difference(line_text(detail.certified, l), line_text(detail.applied, l)),
                                      st.money));
  }
  const PeriodSummary& s = detail.summary;
  std::string status = fmt::format("Status: {} · cut-off {}", status_label(StatusKind::Period, s.status), s.cutoff);
  if (!s.ipc_ref.empty()) status += " · " + s.ipc_ref;
  // Zero-based row 15 lies between line J on row 13 and the terms heading on row 17.
  return xlsx::write_text_cell(sheet, 15, 1, status);
}

}  // namespace

// The quotes are needed because the generated names contain spaces. A name such as A's becomes
// 'A''s'.
std::string quoted_sheet_name(std::string_view name) {
  std::string out = "'";
  for (char c : name) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

xlsx::WriteResult<> export_ipc_workbook(const PeriodDetail& detail, std::string_view project_title,
                                        std::string_view currency, const std::filesystem::path& path) {
  auto created = xlsx::Workbook::create(path);
  if (!created) return tl::unexpected(created.error());
  xlsx::Workbook workbook = std::move(*created);
  const xlsx::WorkbookStyles styles = xlsx::workbook_styles(workbook);
  lxw_format* bold_label = workbook.base_format();
  format_set_bold(bold_label);

  const std::int32_t no = detail.summary.no;
  // unique_sheet_name already records both names as used. The sheets must then be added with
  // add_named_sheet, since add_sheet would find the name taken and append " (2)".
  const std::string summary_name = xlsx::unique_sheet_name(fmt::format("IPC {} summary", no), workbook.used_names());
  const std::string items_name = xlsx::unique_sheet_name(fmt::format("IPC {} items", no), workbook.used_names());
  lxw_worksheet* items_ws = nullptr;
  lxw_worksheet* summary_ws = nullptr;
  {
    // The order of creation is the order of the tabs, so the items sheet comes first.
    auto added = workbook.add_named_sheet(items_name);
    if (!added) return tl::unexpected(added.error());
    items_ws = *added;
    auto added_summary = workbook.add_named_sheet(summary_name);
    if (!added_summary) return tl::unexpected(added_summary.error());
    summary_ws = *added_summary;
  }

  {
    auto begun = xlsx::begin_sheet(
        items_ws, styles, fmt::format("{} — IPC {} (cut-off {}) — items", project_title, no, detail.summary.cutoff),
        {"BOQ ID", "Description", "Unit", "BOQ qty", "Rate", "Type", "Applied previous", "Applied to date",
         "Applied this period", "Applied value", "Certified previous", "Certified to date", "Certified this period",
         "Certified value", "Applied amount", "Certified amount"});
    if (!begun) return tl::unexpected(begun.error());
    xlsx::SheetWriter sheet = std::move(*begun);
    KV_WRITE(write_items_sheet(sheet, detail));
    xlsx::finish_sheet(std::move(sheet));
  }
  // The Excel row of the last item, at least 3. Without items the ranges become H3:H3 instead of
  // H3:H2, which would take in the header row.
  const auto last_row = static_cast<std::uint32_t>(std::max<std::size_t>(detail.items.size() + 2, 3));
  {
    auto begun = xlsx::begin_sheet(summary_ws, styles,
                                   fmt::format("{} — Payment application {} — {}", project_title, no, currency),
                                   {"Line", "Description", "Applied (IPA)", "Certified (IPC)", "Difference"});
    if (!begun) return tl::unexpected(begun.error());
    xlsx::SheetWriter sheet = std::move(*begun);
    KV_WRITE(write_summary_sheet(sheet, bold_label, detail, quoted_sheet_name(items_name), last_row));
    xlsx::finish_sheet(std::move(sheet));
  }
  // Must follow finish_sheet, which sets the width of every tracked column and would replace this
  // one.
  worksheet_set_column(summary_ws, 1, 1, 42, nullptr);
  // The file opens on the summary even though it is the second tab.
  worksheet_activate(summary_ws);
  return workbook.save();
}

}  // namespace kv
