/*
 * Turns the number texts of imported rows into the values that get stored, words the findings
 * about them, and narrows a preview to the bills ticked at first. Line amounts and the count of
 * rounded figures both go through stored_number, so they follow one rounding rule.
 */
#include "domain/boq/import.hpp"

#include <set>

#include <fmt/format.h>

#include "base/utf8_text.hpp"

#include "domain/reports/report_doc.hpp"

namespace kv::boq {

StoredNumber stored_number(std::string_view text) {
  Decimal read = parse_decimal_or_zero(text);
  Decimal kept = read.round_dp(4);
  // "1.23456" is kept as 1.2346 and counts as rounded; "1.5" passes unchanged.
  return {kept, kept != read};
}

Decimal stored_line_amount(std::string_view qty, std::string_view rate) {
  // Both factors are rounded before they are multiplied: 0.00004 × 100000 gives 0, not 4.
  auto product = stored_number(qty).value.checked_mul(stored_number(rate).value);
  return product ? product->round_dp(2) : Decimal(0);
}

std::size_t rounded_figures(const std::vector<ImportRow>& rows) {
  std::size_t n = 0;
  for (const ImportRow& row : rows) n += stored_number(row.qty).rounded + stored_number(row.rate).rounded;
  return n;
}

std::optional<ImportFinding> rounding_finding(const std::vector<ImportRow>& rows) {
  return rounding_finding(rounded_figures(rows));
}

std::optional<ImportFinding> rounding_finding(std::size_t n) {
  if (n == 0) return std::nullopt;
  return ImportFinding{"info", "Quantities and rates",
                       n == 1 ? std::string("1 quantity or rate had more than 4 decimal places and was rounded to 4.")
                              : fmt::format("{} quantities or rates had more than 4 decimal places and were rounded to 4.", n),
                       "The preview's Qty × rate and the imported amounts use the rounded values."};
}

ImportFinding no_quantities_finding(const std::string& sheet) {
  return {"warning", sheet, fmt::format("No quantities were found in sheet {}: check the column headers.", sheet),
          "The bill is not ticked for import; tick it to import its rows without quantities."};
}

ImportPreview ticked_at_first(ImportPreview preview) {
  std::set<std::string, std::less<>> unpriced;
  for (const ImportFinding& f : preview.findings) {
    // A finding is recognised by building its sentence again from its own area, so a text worded
    // elsewhere must match no_quantities_finding exactly.
    if (f.text == no_quantities_finding(f.area).text) unpriced.insert(std::string(trim_unicode(f.area)));
  }
  if (unpriced.empty()) return preview;
  auto key = [](std::string_view no) { return to_upper_unicode(trim_unicode(no)); };
  std::set<std::string, std::less<>> listed, kept;
  std::vector<ImportBill> bills;
  for (ImportBill& bill : preview.bills) {
    // Noted before the skip, so that rows of a dropped bill differ from rows whose number no bill
    // has.
    listed.insert(key(bill.no));
    if (unpriced.contains(bill.name)) continue;
    kept.insert(key(bill.no));
    bills.push_back(std::move(bill));
  }
  std::vector<ImportRow> rows;
  for (ImportRow& row : preview.rows) {
    const std::string no = key(row.bill_no.value_or(""));
    // If an unticked and a ticked bill both have number "1", the rows of "1" stay.
    if (!listed.contains(no) || kept.contains(no)) rows.push_back(std::move(row));
  }
  preview.bills = std::move(bills);
  preview.rows = std::move(rows);
  return preview;
}

std::string finding_money(const Decimal& value) { return group_thousands(decimal_text_2dp(value), true); }

}  // namespace kv::boq
