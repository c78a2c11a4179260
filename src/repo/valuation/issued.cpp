/*
 * Freezes an application's figures when it is issued and reads the frozen copy back. The copy lies
 * in two places: a JSON text in periods.issued and one period_lines row per item. The store_issued
 * overloads lead into one another, the last one doing the calculation and the writing, while
 * drop_issued clears both places. issued_text and read_issued are counterparts that share the key
 * tables below.
 */
#include "repo/valuation/issued.hpp"

#include "base/json.hpp"
#include "repo/issued_figures.hpp"
#include "repo/sql.hpp"
#include "repo/valuation/period_detail.hpp"
#include "repo/valuation/valuation_data.hpp"

namespace kv {

namespace {

constexpr std::string_view kSetPeriodIssued = "UPDATE periods SET issued = ?2 WHERE id = ?1";
constexpr std::string_view kDropIssued = "UPDATE periods SET issued = NULL WHERE id = ?1";
constexpr std::string_view kDropLines = "DELETE FROM period_lines WHERE period_id = ?1";
constexpr std::string_view kInsertIssuedLine =
    "INSERT INTO period_lines (period_id, boq_item_id, bill_id, sort, is_summary, is_vo, basis, qty_s, rate_s, "
    "sub_value_c, appr_value_c) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";
// Reference, description, unit and parent come from the item as it is now, while quantity, rate,
// flags, basis and values come from the frozen line. Deleted items are not filtered out, so their
// issued lines still appear.
constexpr std::string_view kLines =
    "SELECT l.boq_item_id, l.bill_id, i.parent_id, i.ref, i.description, i.unit, l.is_summary, l.is_vo, l.basis, "
    "l.qty_s, l.rate_s, l.sub_value_c, l.appr_value_c "
    "FROM period_lines l JOIN boq_items i ON i.id = l.boq_item_id WHERE l.period_id = ?1 ORDER BY l.sort";

// Writing and reading both use these keys, and stored texts already contain them: renaming one
// leaves figures kept under the old key unread.
constexpr FigureField<LineAmounts> kLines12[] = {
    {"a", &LineAmounts::a},   {"b", &LineAmounts::b}, {"c", &LineAmounts::c}, {"d", &LineAmounts::d},
    {"e", &LineAmounts::e},   {"f", &LineAmounts::f}, {"g", &LineAmounts::g}, {"hc", &LineAmounts::hc},
    {"h", &LineAmounts::h},   {"i", &LineAmounts::i}, {"j", &LineAmounts::j}, {"k", &LineAmounts::k}};

constexpr FigureField<TermsPercentages> kIssuedTerms[] = {{"retentionPct", &TermsPercentages::retention},
                                                    {"retentionLimitPct", &TermsPercentages::retention_limit},
                                                    {"advancePct", &TermsPercentages::advance},
                                                    {"recoveryPct", &TermsPercentages::recovery},
                                                    {"vatPct", &TermsPercentages::vat}};

}  // namespace

std::string issued_text(const IssuedLines& lines) {
  Json out = Json::object();
  out["originalSum"] = decimal_text(lines.original_sum);
  out["applied"] = figures_json<LineAmounts>(lines.applied, kLines12);
  out["certified"] = figures_json<LineAmounts>(lines.certified, kLines12);
  if (lines.terms) out["terms"] = figures_json<TermsPercentages>(*lines.terms, kIssuedTerms);
  if (lines.days) {
    out["days"] = {{"ipaDays", std::to_string(lines.days->ipa)},
                   {"ipcDays", std::to_string(lines.days->ipc)},
                   {"payDays", std::to_string(lines.days->pay)}};
  }
  return out.dump();
}

std::optional<IssuedLines> read_issued(std::string_view text) {
  const Json value = read_issued_object(text);
  if (!value.is_object()) return std::nullopt;
  // `value` is const, and operator[] on a const Json needs the key to exist, hence the contains
  // test before each read.
  auto sum = value.contains("originalSum") ? stored_figure(value["originalSum"]) : std::nullopt;
  auto applied = value.contains("applied") ? figures_from<LineAmounts>(value["applied"], kLines12) : std::nullopt;
  auto certified =
      value.contains("certified") ? figures_from<LineAmounts>(value["certified"], kLines12) : std::nullopt;
  // The sum and both sets of figures are required, and lacking one of them the whole text counts
  // as unreadable. Terms and days may be missing without affecting the rest.
  if (!sum || !applied || !certified) return std::nullopt;
  std::optional<TermsPercentages> terms;
  if (value.contains("terms")) terms = figures_from<TermsPercentages>(value["terms"], kIssuedTerms);
  std::optional<TermDays> days;
  // A missing key becomes a null Json, which is_object turns away.
  if (const Json& kept = value.contains("days") ? value["days"] : Json(); kept.is_object()) {
    auto day = [&](const char* key) { return kept.contains(key) ? stored_days(kept[key]) : std::nullopt; };
    auto ipa = day("ipaDays"), ipc = day("ipcDays"), pay = day("payDays");
    // All three or none: with ipaDays and ipcDays present but payDays missing, days stays empty.
    if (ipa && ipc && pay) days = TermDays{*ipa, *ipc, *pay};
  }
  return IssuedLines{*applied, *certified, *sum, terms, days};
}

Result<std::vector<IssuedLine>> read_issued_lines(Connection& conn, std::int32_t period_id) {
  std::vector<IssuedLine> out;
  Statement stmt = KV_TRY(bound(conn, kLines, period_id));
  while (KV_TRY(next_row(stmt))) {
    out.push_back(IssuedLine{.item = {.id = stmt.column_int32(0),
                                      .bill_id = stmt.column_int32(1),
                                      .parent_id = stmt.column_opt_int32(2),
                                      .reference = stmt.column_text(3),
                                      .description = stmt.column_text(4),
                                      .unit = stmt.column_text(5),
                                      .qty = Decimal::from_s(stmt.column_int64(9)),
                                      .rate = Decimal::from_s(stmt.column_int64(10)),
                                      .is_summary = stmt.column_int64(6) != 0,
                                      .is_vo = stmt.column_int64(7) != 0,
                                      .basis = stmt.column_text(8)},
                             .sub_value = Decimal::from_c(stmt.column_int64(11)),
                             .appr_value = Decimal::from_c(stmt.column_int64(12))});
  }
  return out;
}

// Issues afresh: the earlier copy is dropped first, so the new lines do not come on top of old
// ones. The overloads that take `data` do not drop anything, so their caller has to have done it.
Result<void> store_issued(Connection& conn, std::int32_t project_id, std::int32_t period_id) {
  KV_CHECK(drop_issued(conn, period_id));
  const ValuationData data = KV_TRY(read_valuation(conn, project_id));
  return store_issued(conn, data, project_id, period_id);
}

// Empty parts mean that neither callback is run.
Result<void> store_issued(Connection& conn, const ValuationData& data, std::int32_t project_id, std::int32_t period_id) {
  return store_issued(conn, data, project_id, period_id, IssuedInParts{});
}

// Calculates everything first, then calls `writing` once just before the first write and
// `at_point` after each inserted line. An error from either ends the work, and lines inserted by
// then are not undone here.
Result<void> store_issued(Connection& conn, const ValuationData& data, std::int32_t /*project_id*/,
                          std::int32_t period_id, const IssuedInParts& parts) {
  // The position indexes data.rows and is what the calculations take, whereas the writes use the
  // period id.
  auto found = period_position(data, period_id);
  if (!found) return fail(CommandError::not_found(kPeriodNotFound));
  const std::vector<PricedItem>& priced = priced_items(data);
  const TermsPercentages pct = terms_percentages(data.terms);
  const IssuedLines lines{certificate_lines(priced, data.inputs, *found, Which::Sub, pct, data.original_sum),
                          certificate_lines(priced, data.inputs, *found, Which::Appr, pct, data.original_sum),
                          data.original_sum, pct,
                          TermDays{data.terms.ipa_days, data.terms.ipc_days, data.terms.pay_days}};
  // A past certificate has no items of its own: its lines come from its stored values.
  if (data.rows[*found].hist) {
    // This path inserts no period_lines rows, so read_issued_lines finds none for such a
    // certificate.
    if (parts.writing) KV_CHECK(parts.writing());
    return execute(conn, kSetPeriodIssued, period_id, issued_text(lines));
  }
  // Each item's value as the application's detail shows it.
  const std::vector<std::pair<Decimal, Decimal>> values = item_values_to_date(data, *found);
  if (parts.writing) KV_CHECK(parts.writing());
  // The index is stored as `sort`, by which kLines reads the lines back in the order of
  // data.items. It also pairs each item with its entry in `values`, so the two must keep the same
  // order.
  for (std::size_t i = 0; i < data.items.size(); ++i) {
    const ValuationItem& item = data.items[i];
    KV_CHECK(execute(conn, kInsertIssuedLine, period_id, item.id, item.bill_id, static_cast<std::int64_t>(i),
                     item.is_summary ? 1 : 0, item.is_vo ? 1 : 0, item.basis, KV_TRY(store_s(item.qty)),
                     KV_TRY(store_s(item.rate)), KV_TRY(store_c(values[i].first)), KV_TRY(store_c(values[i].second))));
    if (parts.at_point) KV_CHECK(parts.at_point());
  }
  // Written last, so periods.issued is set only once every line has been inserted.
  return execute(conn, kSetPeriodIssued, period_id, issued_text(lines));
}

// Clears both places together, so that neither lines without figures nor figures without their
// lines remain. A period that was never issued is left as it was.
Result<void> drop_issued(Connection& conn, std::int32_t period_id) {
  KV_CHECK(execute(conn, kDropLines, period_id));
  return execute(conn, kDropIssued, period_id);
}

}  // namespace kv
