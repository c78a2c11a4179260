/*
 * Writes a workbook with one calendar sheet: a title row, a header row, a row for each period and
 * a total row. export_calendar_workbook sets up the workbook, styles and sheet, then hands the
 * sheet to write_rows. That fills the cells and adds up the amounts as it goes, so that the total
 * formulas can carry computed results. Column widths are set at the end, before the workbook is
 * saved.
 */
#include "export/valuation/calendar_workbook.hpp"

#include <xlsxwriter.h>

#include <fmt/format.h>

#include <array>

namespace kv {

namespace {

using xlsx::WriteResult;

// Zero-based columns. The first four must stay adjacent and in the order of the totals array,
// because the total row addresses them as kApplied + c.
constexpr std::uint32_t kApplied = 9, kCertified = 10, kPaid = 11, kOutstanding = 12, kOverdue = 13;

// Column sums as written; a sum beyond the decimal range stays at the last value it reached.
void add_to(Decimal& total, const Decimal& value) {
  if (auto sum = total.checked_add(value)) total = *sum;
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out += ", ";
    out += w;
  }
  return out;
}

WriteResult<> write_rows(xlsx::SheetWriter& sheet, const PeriodsView& view) {
  const xlsx::WorkbookStyles& st = *sheet.styles;
  std::array<Decimal, 4> totals{};  // applied, certified, paid, outstanding
  for (std::size_t k = 0; k < view.periods.size(); ++k) {
    const PeriodSummary& p = view.periods[k];
    // Rows 0 and 1 hold the title and headers, so the first period goes to row 2, which is Excel
    // row 3.
    const auto row = static_cast<std::uint32_t>(k + 2);
    KV_WRITE(xlsx::write_number_cell(sheet, row, 0, Decimal(p.no), st.text));
    KV_WRITE(xlsx::write_text_cell(sheet, row, 1, p.cutoff));
    KV_WRITE(xlsx::write_text_cell(sheet, row, 2, p.status));
    KV_WRITE(xlsx::write_text_cell(sheet, row, 3, p.ipa_due));
    const std::array<const std::optional<std::string>*, 5> dates = {&p.submitted_at, &p.ipc_due, &p.certified_at,
                                                                    &p.pay_due, &p.paid_at};
    // The dates fill columns 4 to 8 in header order; an absent date becomes empty text, which
    // leaves its cell unwritten.
    for (std::uint32_t d = 0; d < dates.size(); ++d) {
      KV_WRITE(xlsx::write_text_cell(sheet, row, 4 + d, dates[d]->value_or("")));
    }
    const Decimal applied = xlsx::decimal_or_zero(p.applied);
    const Decimal certified = p.certified ? xlsx::decimal_or_zero(*p.certified) : Decimal(0);
    const Decimal paid = xlsx::decimal_or_zero(p.paid);
    KV_WRITE(xlsx::write_number_cell(sheet, row, kApplied, applied, st.money));
    KV_WRITE(xlsx::write_number_cell(sheet, row, kCertified, certified, st.money));
    KV_WRITE(xlsx::write_number_cell(sheet, row, kPaid, paid, st.money));
    Decimal outstanding(0);
    // In any other status the amount stays 0 whatever the view holds, and the total counts it as
    // 0. For the first period the formula is ROUND(K3-L3,2).
    if (p.status == "certified" || p.status == "paid") {
      outstanding = xlsx::decimal_or_zero(p.outstanding);
      KV_WRITE(xlsx::write_formula_cell(
          sheet, row, kOutstanding,
          fmt::format("ROUND({}-{},2)", xlsx::cell_ref(row, kCertified), xlsx::cell_ref(row, kPaid)), outstanding,
          st.money));
    } else {
      KV_WRITE(xlsx::write_number_cell(sheet, row, kOutstanding, outstanding, st.money));
    }
    KV_WRITE(xlsx::write_text_cell(sheet, row, kOverdue, joined(p.overdue)));
    add_to(totals[0], applied);
    add_to(totals[1], certified);
    add_to(totals[2], paid);
    add_to(totals[3], outstanding);
  }
  // With no periods the sum would be SUM(J3:J2) placed in J3, a range that contains its own cell.
  if (view.periods.empty()) return {};
  const auto total_row = static_cast<std::uint32_t>(view.periods.size() + 2);
  KV_WRITE(xlsx::write_text_cell(sheet, total_row, 2, "Total"));
  for (std::uint32_t c = 0; c < totals.size(); ++c) {
    const std::uint32_t col = kApplied + c;
    // With three periods the total row is Excel row 6 and the first formula is SUM(J3:J5).
    KV_WRITE(xlsx::write_formula_cell(
        sheet, total_row, col, fmt::format("SUM({}:{})", xlsx::cell_ref(2, col), xlsx::cell_ref(total_row - 1, col)),
        totals[c], st.money_total));
  }
  return {};
}

}  // namespace

xlsx::WriteResult<> export_calendar_workbook(const PeriodsView& view, std::string_view project_title,
                                             const std::filesystem::path& path) {
  auto created = xlsx::Workbook::create(path);
  if (!created) return tl::unexpected(created.error());
  xlsx::Workbook workbook = std::move(*created);
  // The sheet writer keeps a pointer to these styles, so they must outlive it.
  const xlsx::WorkbookStyles styles = xlsx::workbook_styles(workbook);
  const std::string name = "IPA-IPC calendar";
  // add_named_sheet does not record the name, so it is entered here, in the lower case that
  // unique_sheet_name looks up.
  workbook.used_names().insert("ipa-ipc calendar");
  auto added = workbook.add_named_sheet(name);
  if (!added) return tl::unexpected(added.error());
  auto begun = xlsx::begin_sheet(*added, styles, fmt::format("{} — IPA / IPC calendar ({})", project_title, view.currency),
                                 {"IPC", "Cut-off", "Status", "IPA due", "Submitted", "IPC due", "Certified",
                                  "Payment due", "Paid on", "Applied (J)", "Certified (J)", "Paid", "Outstanding",
                                  "Overdue"});
  if (!begun) return tl::unexpected(begun.error());
  xlsx::SheetWriter sheet = std::move(*begun);
  KV_WRITE(write_rows(sheet, view));
  xlsx::finish_sheet(std::move(sheet));
  return workbook.save();
}

}  // namespace kv
