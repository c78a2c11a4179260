/*
 * Writes an audit run's findings to one worksheet, a row at a time, with a total beneath them. The
 * total is a formula over the amount and information-only columns, so moving either column means
 * changing the formula too. Saving comes last and is reached only when the earlier writes
 * succeeded.
 */
#include "export/audit/workbook.hpp"

#include <fmt/format.h>

#include "domain/status_labels.hpp"

namespace kv {

namespace {

std::string_view family_label(std::string_view key) {
  for (const audit::AuditFamily& f : audit::kAuditFamilies) {
    if (f.key == key) return f.label;
  }
  // An unknown key is shown as it stands.
  return key;
}

}  // namespace

xlsx::WriteResult<> export_audit_workbook(const audit::AuditRun& run, const std::filesystem::path& path) {
  auto book = KV_WRITE_TRY(xlsx::Workbook::create(path));
  auto styles = xlsx::workbook_styles(book);
  auto* ws = KV_WRITE_TRY(book.add_sheet("Findings"));
  auto sheet = KV_WRITE_TRY(xlsx::begin_sheet(
      ws, styles, fmt::format("Commercial audit — cut-off {}", run.cutoff),
      {"Audit", "Severity", "Item", "Finding", "Fix", "Amount at risk", "Information only (1)"}));
  std::uint32_t row = 2;
  for (const audit::AuditFinding& f : run.findings) {
    KV_WRITE(xlsx::write_text_cell(sheet, row, 0, family_label(f.audit)));
    KV_WRITE(xlsx::write_text_cell(sheet, row, 1, status_label(StatusKind::AuditSeverity, f.severity)));
    KV_WRITE(xlsx::write_text_cell(sheet, row, 2, f.item_ref.value_or("")));
    KV_WRITE(xlsx::write_text_cell(sheet, row, 3, f.text));
    KV_WRITE(xlsx::write_text_cell(sheet, row, 4, f.fix));
    KV_WRITE(xlsx::write_number_cell(sheet, row, 5, xlsx::decimal_or_zero(f.amount_at_risk), styles.money));
    KV_WRITE(xlsx::write_number_cell(sheet, row, 6, Decimal(f.info_only ? 1 : 0), nullptr));
    ++row;
  }
  if (!run.findings.empty()) {
    // Rows count from 0: three findings fill rows 2 to 4, so the total goes to row 6, which Excel
    // shows as 7.
    const std::uint32_t last = row - 1, total = row + 1;
    KV_WRITE(xlsx::write_text_cell(sheet, total, 4, "Total at risk"));
    // A flag of 1 turns the factor 1-G into 0, so amounts of 100 and 50 with the second flagged
    // give 100.
    KV_WRITE(xlsx::write_formula_cell(
        sheet, total, 5,
        fmt::format("SUMPRODUCT({}:{},1-{}:{})", xlsx::cell_ref(2, 5), xlsx::cell_ref(last, 5), xlsx::cell_ref(2, 6),
                    xlsx::cell_ref(last, 6)),
        xlsx::decimal_or_zero(run.total_at_risk), styles.money_total));
  }
  xlsx::finish_sheet(std::move(sheet));
  return book.save();
}

}  // namespace kv
