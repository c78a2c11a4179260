/*
 * Turns a loaded valuation snapshot into the payment-cycle view: amounts, due dates and overdue
 * marks per application, plus the next cut-off. The snapshot supplies terms, rows and quantities,
 * while payments, currency and project version are queried through the connection. The list and
 * the single-row call share summary_at, so they give the same figures for a row.
 * build_periods_view adds the project's own fields around the list, and a failing query ends the
 * call with its error.
 */
#include "repo/valuation/periods_view.hpp"

#include "base/local_date.hpp"
#include "repo/project_version.hpp"
#include "repo/sql.hpp"

namespace kv {

namespace {

// A SUM without GROUP BY gives one row even when nothing matches, and COALESCE turns its null into
// 0, so an application without payments reads as 0 paid.
constexpr std::string_view kPeriodsPaid =
    "SELECT COALESCE(SUM(amount_c), 0) FROM period_payments WHERE period_id = ?1 AND deleted_at IS NULL";
constexpr std::string_view kCurrency = "SELECT currency FROM projects WHERE id = ?1";

std::optional<CalendarDate> read_opt_date(const std::optional<std::string>& text) {
  return text ? read_date(*text) : std::nullopt;
}

// `pos` picks the same application in data.rows and data.inputs and must be below their size. The
// paid total comes in as an argument, so no query runs here.
PeriodSummary summary_at(const ValuationData& data, const std::vector<PricedItem>& items, const TermsPercentages& pct,
                         std::size_t pos, const Decimal& paid, const CalendarDate& today) {
  const PeriodRow& row = data.rows[pos];
  const LineAmounts applied = certificate_lines(items, data.inputs, pos, Which::Sub, pct, data.original_sum);
  const LineAmounts certified = certificate_lines(items, data.inputs, pos, Which::Appr, pct, data.original_sum);
  PeriodSummary s;
  s.id = row.id;
  s.no = row.no;
  s.cutoff = row.cutoff;
  s.status = row.status;
  s.hist_only = row.hist.has_value();
  s.ipc_ref = row.ipc_ref;
  // A certificate's dates follow the day counts it was issued with.
  const Terms terms = certificate_terms(data.terms, row.issued);
  // With an unreadable cut-off the due date becomes today plus ipa_days, so for zero or more days
  // such a draft is not marked overdue.
  const CalendarDate ipa_due = add_days(read_date(row.cutoff).value_or(today), terms.ipa_days);
  s.ipa_due = date_text(ipa_due);
  s.submitted_at = row.submitted_at;
  std::optional<CalendarDate> ipc_due;
  if (auto submitted = read_opt_date(row.submitted_at)) ipc_due = add_days(*submitted, terms.ipc_days);
  if (ipc_due) s.ipc_due = date_text(*ipc_due);
  s.certified_at = row.certified_at;
  std::optional<CalendarDate> pay_due;
  auto certified_on = read_opt_date(row.certified_at);
  if (certified_on) pay_due = add_days(*certified_on, terms.pay_days);
  if (pay_due) s.pay_due = date_text(*pay_due);
  s.paid_at = row.paid_at;
  const bool settled = row.status == "certified" || row.status == "paid";
  // Zero until the application is certified. Certified 1000.00 with 400.00 paid leaves 600.00;
  // paying more than was certified gives a negative figure, which the payment test below does not
  // count as overdue.
  const Decimal outstanding = settled ? round2(certified.j - paid) : Decimal();
  if (!row.hist) {
    // The status picks the one step being waited for, so at most one mark is added. The
    // comparisons are strict: a step due today is not yet overdue.
    if (row.status == "draft" && ipa_due < today) {
      s.overdue.push_back("ipa");
    } else if (row.status == "submitted" && ipc_due && *ipc_due < today) {
      s.overdue.push_back("ipc");
    } else if (row.status == "certified" && outstanding > Decimal() && pay_due && *pay_due < today) {
      s.overdue.push_back("payment");
    }
  }
  if (auto paid_on = read_opt_date(row.paid_at); paid_on && certified_on) {
    s.days_to_pay = days_between(*certified_on, *paid_on);
  }
  s.applied = decimal_text_2dp(applied.j);
  s.gross_applied = decimal_text_2dp(applied.d);
  // A submitted application already shows its certified figures, although its outstanding amount
  // stays zero until certification.
  if (row.status != "draft") {
    s.certified = decimal_text_2dp(certified.j);
    s.gross_certified = decimal_text_2dp(certified.d);
  }
  s.paid = decimal_text_2dp(paid);
  s.outstanding = decimal_text_2dp(outstanding);
  return s;
}

}  // namespace

CalendarDate valuation_today() { return calendar_date(local_calendar_day()); }

CalendarDate compute_next_cutoff(const ValuationData& data, const CalendarDate& today) {
  std::optional<std::string> last;
  // Rows ascend by application number, so the last one has the highest number, whatever the order
  // of the cut-off dates.
  if (!data.rows.empty()) last = data.rows.back().cutoff;
  return next_cutoff(data.terms, last, today);
}

Result<std::vector<PeriodSummary>> period_summaries(const ValuationData& data, Connection& conn,
                                                    const CalendarDate& today) {
  const TermsPercentages pct = terms_percentages(data.terms);
  // Percentages and items are the same for the whole list, so they are taken once before the loop.
  const std::vector<PricedItem>& items = priced_items(data);
  std::vector<PeriodSummary> out;
  out.reserve(data.rows.size());
  for (std::size_t pos = 0; pos < data.rows.size(); ++pos) {
    Statement stmt = KV_TRY(single(conn, kPeriodsPaid, data.rows[pos].id));
    out.push_back(summary_at(data, items, pct, pos, Decimal::from_c(stmt.column_int64(0)), today));
  }
  return out;
}

Result<PeriodSummary> period_summary(const ValuationData& data, Connection& conn, const CalendarDate& today,
                                     std::size_t pos) {
  // `pos` is used unchecked; period_position gives a valid one for an application id.
  Statement stmt = KV_TRY(single(conn, kPeriodsPaid, data.rows[pos].id));
  return summary_at(data, priced_items(data), terms_percentages(data.terms), pos, Decimal::from_c(stmt.column_int64(0)),
                    today);
}

Result<PeriodsView> build_periods_view(const ValuationData& data, Connection& conn, std::int32_t project_id,
                                       const CalendarDate& today) {
  PeriodsView view;
  view.project_id = project_id;
  {
    Statement stmt = KV_TRY(single(conn, kCurrency, project_id));
    view.currency = stmt.column_text(0);
  }
  view.version = KV_TRY(project_version(conn, project_id));
  // These are the project's current terms; a certificate's dates in the summaries may rest on the
  // day counts it was issued with.
  view.terms = data.terms;
  view.original_sum = decimal_text_2dp(data.original_sum);
  view.next_cutoff = date_text(compute_next_cutoff(data, today));
  view.periods = KV_TRY(period_summaries(data, conn, today));
  return view;
}

}  // namespace kv
