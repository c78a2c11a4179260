/*
 * Builds report tables, adds their total rows and formats number texts for display. The total row
 * is computed by reading the cells back as decimals, so cells hold plain numbers and grouping with
 * commas belongs to a later step, when the report is shown. group_thousands works on the
 * characters alone and never converts to a number, so long digit strings keep every integer digit.
 */
#include "domain/reports/report_doc.hpp"

#include "base/decimal.hpp"
#include "base/utf8_text.hpp"

namespace kv {

ReportTable make_table(const ReportColumnSpec& columns, std::vector<ReportRow> rows) {
  ReportTable table;
  table.columns.reserve(columns.size());
  for (const auto& [label, kind] : columns) table.columns.push_back({std::string(label), kind});
  table.rows = std::move(rows);
  return table;
}

ReportTable make_table_with_total(const ReportColumnSpec& columns, std::vector<ReportRow> rows) {
  return with_total_row(make_table(columns, std::move(rows)));
}

ReportTable with_total_row(ReportTable table) {
  if (table.rows.empty()) return table;
  ReportRow total(table.columns.size());
  if (!total.empty()) total[0] = "Total";
  // Starts after the first column, which holds the "Total" label, so a money column in first place
  // is not summed.
  for (std::size_t c = 1; c < table.columns.size(); ++c) {
    if (table.columns[c].kind != ReportColKind::Money) continue;
    Decimal sum;
    for (const ReportRow& row : table.rows) {
      // A row shorter than the header adds nothing to the columns it lacks.
      if (c >= row.size()) continue;
      // A sum past the decimal's range keeps what it had: a total is never a reason to fail.
      if (auto next = sum.checked_add(parse_decimal_or_zero(row[c]))) sum = *next;
    }
    total[c] = decimal_text_2dp(sum);
  }
  table.total = std::move(total);
  return table;
}

std::string group_thousands(std::string_view text, bool two_decimals) {
  std::string_view t = trim_unicode(text);
  if (t.empty() || t == "-") return std::string(text);
  bool negative = false;
  if (t.front() == '-') {
    negative = true;
    t.remove_prefix(1);
  }
  std::size_t point = std::string_view::npos;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '.') {
      // A second point means this is not a number, and the text goes back untouched, blanks
      // included.
      if (point != std::string_view::npos) return std::string(text);
      point = i;
    } else if (c < '0' || c > '9') {
      return std::string(text);
    }
  }
  std::string_view whole = point == std::string_view::npos ? t : t.substr(0, point);
  std::string fraction(point == std::string_view::npos ? std::string_view() : t.substr(point + 1));
  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
  if (whole.empty()) whole = "0";
  if (two_decimals) {
    // Pads or cuts: "7" gets "00", and "1.239" keeps "23".
    fraction.resize(2, '0');
  }
  // Tested after the cut, so "-0.004" with two decimals becomes "0.00" without a minus sign.
  const bool zero = whole == "0" && fraction.find_first_not_of('0') == std::string::npos;
  std::string out;
  out.reserve(whole.size() + whole.size() / 3 + fraction.size() + 2);
  if (negative && !zero) out += '-';
  for (std::size_t i = 0; i < whole.size(); ++i) {
    const std::size_t after = whole.size() - i;
    // Counts the digits still to come: in 1234567 six remain at the 2 and three at the 5, giving
    // 1,234,567.
    if (i > 0 && after % 3 == 0) out += ',';
    out += whole[i];
  }
  if (!fraction.empty()) {
    out += '.';
    out += fraction;
  }
  return out;
}

}  // namespace kv
