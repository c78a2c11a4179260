/*
 * Builds the sheet from the top down: title and headers, then a row per bill, then the totals,
 * with one running row number deciding where each goes. Row and column numbers count from 0, so
 * row 2 is row 3 on the sheet and column 1 is B. The cached results come ready from the view;
 * nothing is recalculated here, so a change to a formula needs the same change where the view's
 * figures are computed.
 */
#include "export/pricing/adjudication_workbook.hpp"

#include <fmt/format.h>

namespace kv {

namespace {

using xlsx::cell_ref;
using xlsx::WriteResult;

WriteResult<> write_bill(xlsx::SheetWriter& sheet, std::uint32_t r, const pricing::TenderBill& bill,
                         const pricing::TenderSettings& tender) {
  const xlsx::WorkbookStyles& styles = *sheet.styles;
  // The order must match both `bill.own` and columns C, D and E, because one index walks all
  // three.
  const std::int64_t tender_wide[] = {tender.overheads_pct_s, tender.risk_pct_s, tender.profit_pct_s};
  const pricing::TenderFigures& f = bill.figures;
  auto B = cell_ref(r, 1), C = cell_ref(r, 2), D = cell_ref(r, 3), E = cell_ref(r, 4);
  auto F = cell_ref(r, 5), G = cell_ref(r, 6), H = cell_ref(r, 7), I = cell_ref(r, 8);
  KV_WRITE(xlsx::write_text_cell(sheet, r, 0, bill.label));
  KV_WRITE(xlsx::write_number_cell(sheet, r, 1, f.direct, styles.money));
  for (std::uint32_t i = 0; i < 3; ++i) {
    // Falls back to the tender's percentage only when the bill has none of its own; an own
    // percentage of 0 stays 0.
    const Decimal pct = Decimal::from_s(bill.own[i].value_or(tender_wide[i])).normalized();
    KV_WRITE(xlsx::write_number_cell(sheet, r, 2 + i, pct, styles.text));
  }
  // Each step is charged on everything before it. With direct 1000 and 10, 5 and 8 percent:
  // overheads 100, risk 5% of 1100 = 55, profit 8% of 1155 = 92.40, total 1247.40.
  KV_WRITE(xlsx::write_formula_cell(sheet, r, 5, fmt::format("ROUND({}*{}/100,2)", B, C), f.overheads, styles.money));
  KV_WRITE(xlsx::write_formula_cell(sheet, r, 6, fmt::format("ROUND(({}+{})*{}/100,2)", B, F, D), f.risk,
                                    styles.money));
  KV_WRITE(xlsx::write_formula_cell(sheet, r, 7, fmt::format("ROUND(({}+{}+{})*{}/100,2)", B, F, G, E), f.profit,
                                    styles.money));
  KV_WRITE(xlsx::write_formula_cell(sheet, r, 8, fmt::format("{}+{}+{}+{}", B, F, G, H), f.total, styles.money));
  // Margin is profit as a share of the tender price, not of cost: 92.40 / 1247.40 gives 7.41. The
  // IF avoids a division by zero on an empty bill.
  KV_WRITE(xlsx::write_formula_cell(sheet, r, 9, fmt::format("IF({}=0,0,ROUND({}/{}*100,2))", I, H, I),
                                    f.margin_pct, styles.text));
  return {};
}

WriteResult<> write_total(xlsx::SheetWriter& sheet, std::uint32_t t, std::uint32_t last_bill_row,
                          const pricing::TenderFigures& f) {
  const xlsx::WorkbookStyles& styles = *sheet.styles;
  KV_WRITE(xlsx::write_text_cell(sheet, t, 0, "Total"));
  // The percentage columns are left out, since percentages of different bills do not add up.
  const std::pair<std::uint32_t, const Decimal*> sums[] = {
      {1, &f.direct}, {5, &f.overheads}, {6, &f.risk}, {7, &f.profit}, {8, &f.total}};
  for (const auto& [col, value] : sums) {
    KV_WRITE(xlsx::write_formula_cell(sheet, t, col,
                                      fmt::format("SUM({}:{})", cell_ref(2, col), cell_ref(last_bill_row, col)),
                                      *value, styles.money_total));
  }
  // Worked out from the summed profit and tender, because the bills' own margins cannot be added.
  KV_WRITE(xlsx::write_formula_cell(
      sheet, t, 9, fmt::format("IF({}=0,0,ROUND({}/{}*100,2))", cell_ref(t, 8), cell_ref(t, 7), cell_ref(t, 8)),
      f.margin_pct, styles.text));
  return {};
}

}  // namespace

xlsx::WriteResult<> export_adjudication_workbook(const pricing::TenderView& view, std::string_view project_title,
                                                 const std::filesystem::path& path) {
  auto created = xlsx::Workbook::create(path);
  if (!created) return tl::unexpected(created.error());
  xlsx::Workbook workbook = std::move(*created);
  xlsx::WorkbookStyles styles = xlsx::workbook_styles(workbook);
  auto ws = workbook.add_sheet("Adjudication");
  if (!ws) return tl::unexpected(ws.error());
  auto begun = xlsx::begin_sheet(*ws, styles, fmt::format("{} — tender adjudication", project_title),
                                 {"Bill", "Direct cost", "Overheads %", "Risk %", "Profit %", "Overheads", "Risk",
                                  "Profit", "Tender", "Margin %"});
  if (!begun) return tl::unexpected(begun.error());
  xlsx::SheetWriter sheet = std::move(*begun);
  std::uint32_t row = 2;
  for (const pricing::TenderBill& bill : view.bills) KV_WRITE(write_bill(sheet, row++, bill, view.settings));
  // After the loop `row` is the first free row. Without bills the range would run backwards over
  // the total cell itself, a circular reference, so no total is written.
  if (!view.bills.empty()) KV_WRITE(write_total(sheet, row, row - 1, view.total.figures));
  xlsx::finish_sheet(std::move(sheet));
  return workbook.save();
}

}  // namespace kv
