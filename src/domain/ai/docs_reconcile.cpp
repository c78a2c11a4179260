/*
 * Compares the dates, prices and bills taken from a project's contract, BOQ and schedule, and
 * turns the differences into findings with a severity and a remedy. The functions keep no state
 * between calls; what links them is their results. The day texts from commencement_day and
 * completion_day are in the form that schedule_date_findings needs, and the rows from
 * reconciliation_rows are what bill_total_findings checks. Both money comparisons go through the
 * one threshold in counts.
 */
#include "domain/ai/docs_reconcile.hpp"

#include <charconv>
#include <chrono>

#include <fmt/format.h>

#include "domain/calendar_date.hpp"
#include "domain/pricing/rate_matching.hpp"
#include "domain/reports/report_doc.hpp"

namespace kv::docs {

namespace {

// A difference counts only above one unit of the currency.
bool counts(const Decimal& difference) { return difference.abs() > Decimal::from_c(100); }

}  // namespace

std::optional<std::string> commencement_day(std::string_view value) {
  // Only the written form YYYY-MM-DD: the reader brings every date it knows into it.
  if (value.size() != 10 || value[4] != '-' || value[7] != '-') return std::nullopt;
  // The test above looks only at the length and the dashes. A text such as 2023-02-30 passes it
  // and is turned away here, because it is no real day.
  const auto day = read_calendar_date(value);
  if (!day) return std::nullopt;
  return calendar_date_text(*day);
}

std::optional<std::string> completion_day(std::string_view commencement, std::string_view days) {
  const auto start_text = commencement_day(commencement);
  if (!start_text) return std::nullopt;
  // The result is dereferenced untested because commencement_day returns a text only for a day
  // this same reader accepted. That holds as long as calendar_date_text writes a form that
  // read_calendar_date reads.
  const std::chrono::sys_days start = *read_calendar_date(*start_text);
  std::int64_t n = 0;
  const auto [end, ec] = std::from_chars(days.data(), days.data() + days.size(), n);
  // The whole text must be the number: "540 days", " 540", an empty text and a number too large
  // for 64 bits all give 0, and the completion is then the commencement day itself.
  if (ec != std::errc() || end != days.data() + days.size() || n < 0) n = 0;
  // The limit is tested by subtraction before anything is added, so a huge n never reaches the
  // date arithmetic. From 9999-12-30, 1 day is accepted and 2 days give none.
  if (n > (kLastCalendarDay - start).count()) return std::nullopt;
  return calendar_date_text(start + std::chrono::days{n});
}

std::optional<boq::ImportFinding> contract_price_finding(std::string_view price, std::uint32_t page,
                                                         const Decimal& boq_total) {
  const auto difference = parse_decimal_or_zero(price).checked_sub(boq_total);
  // A subtraction beyond the decimal range gives no finding. The difference keeps its sign for the
  // text, so 900.00 against 1000.00 is -100.00; only counts takes the absolute value.
  if (!difference || !counts(*difference)) return std::nullopt;
  return boq::ImportFinding{
      .severity = "bad",
      .area = "Contract & BOQ",
      .text = fmt::format("The contract price {} (page {}) differs from the BOQ total {} by {}.",
                          group_thousands(price, false), page, group_thousands(decimal_text_2dp(boq_total), true),
                          group_thousands(decimal_text_2dp(*difference), true)),
      .fix = "The contract prevails (rule 5): check the BOQ for missing or mispriced items."};
}

std::vector<boq::ImportFinding> schedule_date_findings(const std::optional<std::string>& start,
                                                       const std::optional<std::string>& finish,
                                                       const std::optional<std::string>& commencement,
                                                       const std::optional<std::string>& completion) {
  std::vector<boq::ImportFinding> out;
  // Comparing texts gives date order only because both are zero-padded YYYY-MM-DD; "2024-9-1"
  // would sort after "2024-10-01". Equal days give no finding here or below.
  if (start && commencement && *start < *commencement) {
    out.push_back({.severity = "warn",
                   .area = "Schedule",
                   .text = fmt::format("The schedule starts on {} before the commencement date {}.", *start,
                                       *commencement),
                   .fix = "The contract date prevails (rule 5); update the schedule."});
  }
  if (finish && completion && *finish > *completion) {
    out.push_back({.severity = "bad",
                   .area = "Schedule",
                   .text = fmt::format("The schedule finishes on {}, after the contract completion date {}.", *finish,
                                       *completion),
                   .fix = "The contract date prevails (rule 5); an extension of time or a recovery programme is "
                          "needed."});
  }
  return out;
}

std::vector<std::optional<std::size_t>> match_bills_to_wbs(const std::vector<std::string>& bill_names,
                                                           const std::vector<std::string>& wbs_labels) {
  std::vector<std::optional<std::size_t>> out;
  out.reserve(bill_names.size());
  for (const std::string& name : bill_names) {
    std::optional<std::size_t> best;
    // Starting at the threshold lets one comparison do both jobs. Scores of 15, 35 and 35 pick
    // index 2: the first is under 20, and the last equals the best so far. Labels aren't used up,
    // so two bills may get the same one.
    std::int32_t best_score = 20;  // the least score that matches
    for (std::size_t i = 0; i < wbs_labels.size(); ++i) {
      const std::int32_t score = pricing::description_similarity(name, "", wbs_labels[i], "");
      if (score >= best_score) {  // a tie goes to the later label
        best = i;
        best_score = score;
      }
    }
    out.push_back(best);
  }
  return out;
}

std::vector<ReconciliationRow> reconciliation_rows(
    const std::vector<ReconBill>& bills,
    const std::optional<std::vector<std::pair<std::int32_t, std::string>>>& mapped_cost,
    const std::vector<boq::ImportBill>* document_bills) {
  std::vector<ReconciliationRow> rows;
  rows.reserve(bills.size());
  for (const ReconBill& bill : bills) {
    ReconciliationRow row{.bill = bill.no + " " + bill.name, .boq = decimal_text_2dp(bill.amount)};
    if (mapped_cost) {
      // The loop runs to the end, so if an id is listed twice its last cost stands.
      for (const auto& [id, cost] : *mapped_cost) {
        if (id == bill.id) row.schedule = cost;
      }
    }
    if (document_bills) {
      for (const boq::ImportBill& printed : *document_bills) {
        if (printed.no == bill.no) {
          // The search ends at the first bill with this number even when its total is "0.00", so a
          // later bill with the same number isn't consulted.
          if (printed.stated != "0.00") row.summary = printed.stated;
          break;
        }
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<boq::ImportFinding> bill_total_findings(const std::vector<ReconciliationRow>& rows) {
  std::vector<boq::ImportFinding> out;
  for (const ReconciliationRow& row : rows) {
    if (!row.summary) continue;
    const auto difference = parse_decimal_or_zero(*row.summary).checked_sub(parse_decimal_or_zero(row.boq));
    // A difference of exactly 1 passes: 1000.00 against 1001.00 gives nothing, 1000.00 against
    // 1001.01 gives a finding.
    if (!difference || !counts(*difference)) continue;
    out.push_back({.severity = "warn",
                   .area = row.bill,
                   .text = fmt::format("The bill total {} differs from the amounts in the document ({}).", row.boq,
                                       *row.summary),
                   .fix = "Check items whose amount is not quantity × rate."});
  }
  return out;
}

}  // namespace kv::docs
