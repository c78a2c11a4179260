/*
 * Writes three blocks down one sheet: the certificate's lines, the inputs, and a summary
 * calculated from both. A single row counter runs through them. Each input or summary step returns
 * the reference of the cell it filled, and later formulas are put together from those references,
 * so the steps must keep their order. Line quantities and amounts are computed here for caching,
 * while the summary's cached figures are read from the record.
 */
#include "export/subcontracts/cert_workbook.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace kv {

namespace {

using xlsx::cell_ref;
using xlsx::decimal_or_zero;

// A missing key and a value that is not a JSON string both give an empty text, so figures are
// expected as decimal texts.
std::string text_of(const Json& record, std::string_view key) {
  auto it = record.find(key);
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}
Decimal number_of(const Json& record, std::string_view key) { return decimal_or_zero(text_of(record, key)); }

// The same two columns hold the to-date quantity and amount of the lines, so inputs and summary
// have to stay below the last line.
constexpr std::uint32_t kLabelCol = 7;  // H
constexpr std::uint32_t kValueCol = 8;  // I

}  // namespace

xlsx::WriteResult<> export_sc_cert_workbook(const Json& cert, std::string_view label,
                                            const std::filesystem::path& path) {
  auto book = KV_WRITE_TRY(xlsx::Workbook::create(path));
  auto styles = xlsx::workbook_styles(book);
  auto* ws = KV_WRITE_TRY(book.add_named_sheet("Certificate"));
  // Unlike the lookups by `text_of`, `at` throws when the key is absent: the summary, the terms
  // and the lines must be there.
  const Json& summary = cert.at("summary");
  const Json& terms = cert.at("terms");
  std::string title = fmt::format("{} — certificate {} (cut-off {})", label, summary.value("no", 0),
                                  text_of(summary, "cutoff"));
  auto sheet = KV_WRITE_TRY(xlsx::begin_sheet(ws, styles, title,
                                             {"Item", "Description", "Unit", "Subcontract qty", "Rate", "Previous",
                                              "This certificate", "To date", "Amount to date"}));
  std::uint32_t row = 2;
  for (const Json& line : cert.at("lines")) {
    const Decimal prev = number_of(line, "prevQty");
    const Decimal to_date = number_of(line, "qtyCum");
    const Decimal rate = number_of(line, "rate");
    KV_WRITE(xlsx::write_text_cell(sheet, row, 0, text_of(line, "reference")));
    KV_WRITE(xlsx::write_text_cell(sheet, row, 1, text_of(line, "description")));
    KV_WRITE(xlsx::write_text_cell(sheet, row, 2, text_of(line, "unit")));
    KV_WRITE(xlsx::write_number_cell(sheet, row, 3, number_of(line, "lineQty"), styles.quantity));
    KV_WRITE(xlsx::write_number_cell(sheet, row, 4, rate, styles.money));
    KV_WRITE(xlsx::write_number_cell(sheet, row, 5, prev, styles.quantity));
    // Refers to the to-date cell, which is filled just after; a formula does not depend on the
    // order of writing. Previous 40 and to date 100 give 60.
    KV_WRITE(xlsx::write_formula_cell(sheet, row, 6, fmt::format("{}-{}", cell_ref(row, 7), cell_ref(row, 5)),
                                         to_date - prev, styles.quantity));
    KV_WRITE(xlsx::write_number_cell(sheet, row, 7, to_date, styles.quantity));
    // The cached amount is rounded half away from zero because the sheet's ROUND does the same;
    // another mode would differ from the recalculated cell on exact halves.
    KV_WRITE(xlsx::write_formula_cell(sheet, row, 8,
                                         fmt::format("ROUND({}*{},2)", cell_ref(row, 7), cell_ref(row, 4)),
                                         (to_date * rate).round_dp(2, Rounding::HalfAwayFromZero), styles.money));
    ++row;
  }
  // The ranges of A end at the last line's row, never above the first data row;
  // one empty row follows the lines (row 3 itself when there are none).
  const std::uint32_t last = std::max<std::uint32_t>(row, 3) - 1;
  row += 1;

  // The inputs, one per row; each is referred to by its cell.
  auto input = [&](std::string_view text, const Decimal& v) -> xlsx::WriteResult<std::string> {
    KV_WRITE(xlsx::write_text_cell(sheet, row, kLabelCol, text));
    KV_WRITE(xlsx::write_number_cell(sheet, row, kValueCol, v, styles.money));
    return cell_ref(row++, kValueCol);
  };
  const std::string value_cell = KV_WRITE_TRY(input("Subcontract value", number_of(terms, "value")));
  const std::string ret_pct = KV_WRITE_TRY(input("Retention %", number_of(terms, "retentionPct")));
  const std::string limit_pct = KV_WRITE_TRY(input("Retention limit % of value", number_of(terms, "retentionLimitPct")));
  const std::string rec_pct = KV_WRITE_TRY(input("Advance recovery %", number_of(terms, "recoveryPct")));
  const std::string vat_pct = KV_WRITE_TRY(input("VAT %", number_of(terms, "vatPct")));
  const std::string adv = KV_WRITE_TRY(input("Advance paid to the cut-off", number_of(cert, "adv")));
  const std::string ded = KV_WRITE_TRY(input("Deductions to date", number_of(cert, "dedCum")));
  const std::string prev_net = KV_WRITE_TRY(input("Previous net to date", number_of(cert, "prevNet")));
  ++row;

  // The summary, one formula per row.
  auto formula = [&](std::string_view text, const std::string& f, const Decimal& cached,
                     lxw_format* format) -> xlsx::WriteResult<std::string> {
    KV_WRITE(xlsx::write_text_cell(sheet, row, kLabelCol, text));
    KV_WRITE(xlsx::write_formula_cell(sheet, row, kValueCol, f, cached, format));
    return cell_ref(row++, kValueCol);
  };
  // Rounds the sum of the products once, not each line. Two lines of quantity 1 at 0.125 show 0.13
  // each, yet A is 0.25, so A can differ by cents from the amounts added up.
  const std::string a = KV_WRITE_TRY(formula(
      "A  Work done",
      fmt::format("ROUND(SUMPRODUCT({}:{},{}:{}),2)", cell_ref(2, 7), cell_ref(last, 7), cell_ref(2, 4),
                  cell_ref(last, 4)),
      number_of(cert, "a"), styles.money));
  // The lettered lines run in order: B, an input, stands between A and C.
  const std::string b = KV_WRITE_TRY(input("B  Materials on site", number_of(cert, "b")));
  const std::string c =
      KV_WRITE_TRY(formula("C  Gross (A + B)", fmt::format("{}+{}", a, b), number_of(cert, "c"), styles.money_total));
  // Retention before any limit, kept as formula text because it is used in both branches of the IF
  // below.
  const std::string full = fmt::format("ROUND({}*{}/100,2)", c, ret_pct);
  // A limit above 0 caps retention at that share of the subcontract value; 0 means no cap. With C
  // at 100000 and 10% retention the full sum is 10000, but a 5% limit on a value of 150000 holds
  // it at 7500.
  const std::string ret = KV_WRITE_TRY(formula(
      "Retention",
      fmt::format("IF({0}>0,MIN({1},ROUND({2}*{0}/100,2)),{1})", limit_pct, full, value_cell),
      number_of(cert, "ret"), styles.money));
  // Recovery never exceeds the advance paid: 20% of 100000 is 20000, but an advance of 5000 stops
  // it at 5000. Without an advance it is 0.
  const std::string rec = KV_WRITE_TRY(formula(
      "Advance recovery", fmt::format("IF({0}>0,MIN({0},ROUND({1}*{2}/100,2)),0)", adv, c, rec_pct),
      number_of(cert, "rec"), styles.money));
  // All terms are running totals, so this is too: 100000 - 7500 - 5000 - 500 in deductions gives
  // 87000.
  const std::string net_cum = KV_WRITE_TRY(formula("Net to date", fmt::format("ROUND({}-{}-{}-{},2)", c, ret, rec, ded),
                                                  number_of(summary, "netCum"), styles.money_total));
  // Taking off the earlier net leaves this certificate's share, and VAT is charged on that alone.
  // With 60000 before, 87000 leaves 27000; 15% VAT is 4050 and the amount due 31050.
  const std::string net = KV_WRITE_TRY(formula("Net this certificate", fmt::format("{}-{}", net_cum, prev_net),
                                              number_of(summary, "net"), styles.money));
  const std::string vat = KV_WRITE_TRY(formula("VAT", fmt::format("ROUND({}*{}/100,2)", net, vat_pct),
                                              number_of(summary, "vat"), styles.money));
  KV_WRITE(formula("Amount due", fmt::format("{}+{}", net, vat), number_of(summary, "due"), styles.money_total));
  xlsx::finish_sheet(std::move(sheet));
  return book.save();
}

}  // namespace kv
