// The CVR, the cost report and the issue list as the windows, the reports
// and the dashboard read them.
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "auth/gate.hpp"
#include "base/type_desc.hpp"
#include "base/local_date.hpp"
#include "base/utf8_chars.hpp"
#include "commands/control/control.hpp"
#include "commands/projects/project_reads.hpp"
#include "domain/calendar_date.hpp"
#include "repo/boq/view.hpp"
#include "repo/control/cost_sources.hpp"
#include "repo/site/expenses.hpp"
#include "repo/valuation/period_detail.hpp"
#include "repo/valuation/valuation_data.hpp"

namespace kv {

namespace {

using namespace control;

// One label for both views, so the same cost carries the same name in the CVR and in the cost
// report.
constexpr std::string_view kUnallocated = "Costs not allocated to a BOQ item";

// The bills with their amounts and the valued items of each, read without
// the items' texts.
struct BillLines {
  std::vector<boq::BillRow> bills;
  // A bill without valued items has no entry, so readers look it up with find() and treat a miss
  // as no items.
  std::unordered_map<std::int32_t, std::vector<BudgetItem>> items;  // by bill, in BOQ order
  // The ids of the items held in `items`. Cost booked to an id outside this set has no bill line
  // to land on.
  std::unordered_set<std::int32_t> valued;
};

Result<BillLines> load_bill_lines(Connection& conn, const Session& session, std::int32_t project_id,
                                  boq::BoqFigureCache* cache) {
  boq::BoqPatch patch =
      KV_TRY(boq::build_boq_patch(conn, session.user_id, project_id, {}, false, boq::PatchBasis{cache}));
  // The patch is not used again, so its bills are moved out rather than copied.
  BillLines lines{std::move(patch.bills), {}, {}};
  for (const BudgetItem& item : KV_TRY(load_budget_items(conn, project_id))) {
    lines.valued.insert(item.id);
    lines.items[item.bill_id].push_back(item);
  }
  return lines;
}

// The same lines from a BOQ view already read: its bills, and its non-summary items.
BillLines bill_lines_of(const boq::BoqView& view) {
  // The view belongs to the caller and may be read again, so its bills are copied here.
  BillLines lines{view.bills, {}, {}};
  for (const boq::ItemRow& item : view.items) {
    // Leaving summary items out of `valued` as well is what sends cost booked to one into the
    // unallocated row.
    if (item.is_summary) continue;
    lines.valued.insert(item.id);
    lines.items[item.bill_id].push_back(BudgetItem{item.id, item.bill_id, item.budget_c});
  }
  return lines;
}

// The cost booked to no item, to a summary item or to an item that is no
// longer live in a live bill: none of these reaches a bill's line.
Decimal unallocated_cost(const ActualCost& cost, const BillLines& lines) {
  Decimal sum = cost.unallocated.value_or(Decimal());
  for (const auto& [item_id, amount] : cost.by_item) {
    // With 10 booked to no item, 100 to item 1 and 40 to item 9, and just item 1 valued, the sum
    // is 10 + 40 = 50. The 100 is counted in item 1's bill, so no cost is counted twice or lost.
    if (!lines.valued.contains(item_id)) sum += amount;
  }
  return sum;
}

Decimal cost_of(const ActualCost& cost, std::int32_t item_id) {
  auto it = cost.by_item.find(item_id);
  return it == cost.by_item.end() ? Decimal() : it->second;
}

// item id -> the value to date of one application (certified or applied).
std::unordered_map<std::int32_t, Decimal> values_of(const PeriodFigures* figures, bool certified) {
  std::unordered_map<std::int32_t, Decimal> out;
  // No application gives an empty map, which value_of later reads as zero for an item.
  if (!figures) return out;
  out.reserve(figures->values.size());
  for (const PeriodItemValue& item : figures->values) {
    // emplace keeps the first value if an item id came twice.
    out.emplace(item.item_id, certified ? item.appr_value : item.sub_value);
  }
  return out;
}

Decimal value_of(const std::unordered_map<std::int32_t, Decimal>& values, std::int32_t item_id) {
  auto it = values.find(item_id);
  return it == values.end() ? Decimal() : it->second;
}

std::string bill_label(const boq::BillRow& bill) { return bill.no + " " + bill.name; }

const TypeRegistration kCvrRowType{described_type<CvrRow>()};
const TypeRegistration kCvrViewType{described_type<CvrView>()};
const TypeRegistration kCostRowType{described_type<CostRow>()};
const TypeRegistration kCostReportViewType{described_type<CostReportView>()};
const TypeRegistration kIssueRowType{described_type<IssueRow>()};

}  // namespace

Result<CvrView> load_cvr(Connection& conn, const Session& session, std::int32_t project_id,
                         const std::optional<std::string>& cutoff_text) {
  // For a caller with nothing to share: the reads live for this one call and start without a
  // figure cache.
  ProjectReads reads(conn, session, project_id, nullptr);
  return load_cvr(reads, cutoff_text);
}

Result<CvrView> load_cvr(ProjectReads& reads, const std::optional<std::string>& cutoff_text) {
  Connection& conn = reads.connection();
  const Session& session = reads.session();
  const std::int32_t project_id = reads.project_id();
  // The cut-off is settled first, so a bad date fails before the BOQ or the valuation is read.
  const auto cutoff = KV_TRY(cutoff_or_today(cutoff_text, local_calendar_day()));
  // A BOQ the shared reads have already loaded is reused. Otherwise the lighter route without the
  // items' texts is taken, and both yield the same lines.
  const BillLines boq = reads.loaded_boq() ? bill_lines_of(*reads.loaded_boq())
                                           : KV_TRY(load_bill_lines(conn, session, project_id, reads.figure_cache()));
  // Held by reference: the two row pointers chosen below point into data.rows, so `data` must not
  // be replaced while they are in use.
  const ValuationData& data = *KV_TRY(reads.valuation());

  const PeriodRow* certificate = nullptr;
  const PeriodRow* latest = nullptr;
  // The last row that qualifies wins, so the result rests on the rows' order. With applications 1
  // certified, 2 paid and 3 neither, all within the cut-off, the certificate is 2 and the latest
  // is 3. A cut-off on the day itself counts, and a row whose date cannot be read is passed over.
  for (const PeriodRow& p : data.rows) {
    auto day = read_strict_date(p.cutoff);
    if (!day || *day > cutoff) continue;
    latest = &p;
    if (p.status == "certified" || p.status == "paid") certificate = &p;
  }
  const PeriodFigures* certificate_detail = certificate ? KV_TRY(reads.figures(certificate->id)) : nullptr;
  // When the latest application is the certificate, its figures are not asked for again.
  // latest_detail stays null and the certificate's figures stand in for it below.
  const PeriodFigures* latest_detail = latest && latest != certificate ? KV_TRY(reads.figures(latest->id)) : nullptr;
  const auto certified = values_of(certificate_detail, true);
  const auto applied = values_of(latest_detail ? latest_detail : certificate_detail, false);
  const ActualCost cost = KV_TRY(actual_cost_by_item(conn, project_id, cutoff));

  CvrView view{.cutoff = calendar_date_text(cutoff)};
  if (certificate) view.value_source = fmt::format("IPC {}, cut-off {}", certificate->no, certificate->cutoff);
  std::vector<CvrFigures> kept;
  Decimal applied_total;
  for (const boq::BillRow& bill : boq.bills) {
    Decimal value, applied_sum, cost_sum, budget;
    bool has_budget = false;
    // A bill without items still gets its row, with zero sums and its own amount.
    if (auto it = boq.items.find(bill.id); it != boq.items.end()) {
      for (const BudgetItem& item : it->second) {
        value += value_of(certified, item.id);
        applied_sum += value_of(applied, item.id);
        cost_sum += cost_of(cost, item.id);
        if (item.budget_c) {
          // Keeps "no item has a budget" apart from a budget of zero: the first is passed on as no
          // value, the second as 0.
          has_budget = true;
          budget += Decimal::from_c(*item.budget_c);
        }
      }
    }
    // Rounding is done once on the bill's sum, not per item: three items of 0.333 give 0.999 and
    // so 1.00, where rounding each first would give 0.99.
    CvrFigures figures = cvr_figures(round2(value), round2(cost_sum),
                                     has_budget ? std::optional<Decimal>(round2(budget)) : std::nullopt, bill.amount);
    view.rows.push_back(make_cvr_row(bill.id, bill_label(bill), round2(applied_sum), figures));
    kept.push_back(figures);
    // Adds the rounded sum, the same figure the row shows, so that the total agrees with the rows
    // above it.
    applied_total += round2(applied_sum);
  }
  if (Decimal u = unallocated_cost(cost, boq); !u.is_zero()) {
    // The cost stands as its own budget as well, with no value and no final value.
    CvrFigures figures = cvr_figures(Decimal(), u, u, Decimal());
    view.rows.push_back(make_cvr_row(std::nullopt, std::string(kUnallocated), Decimal(), figures));
    kept.push_back(figures);
  }
  // The value is the certificate's gross to date and the applied amount the
  // latest application's gross applied: what no bill's items carry (materials
  // on site, a past certificate's stored totals, the cents by which the items'
  // rounded values part from the certificate's one rounding of the whole) is a
  // row of its own, so both totals are the certificates' own figures. It is
  // value only: the final values are the bills' amounts in the BOQ.
  const PeriodFigures* claim = latest_detail ? latest_detail : certificate_detail;
  Decimal carried;
  // Summed after the bill rows and the unallocated row are in place. With a certified gross of
  // 1,000.00 and rows carrying 950.00, the extra row has to bring 50.00 for the total to meet the
  // certificate.
  for (const CvrFigures& row : kept) carried += row.value;
  const Decimal rest =
      certificate_detail ? outside_bills(parse_decimal_or_zero(certificate_detail->detail.certified.d), carried) : Decimal();
  const Decimal applied_rest = claim ? outside_bills(parse_decimal_or_zero(claim->detail.applied.d), applied_total) : Decimal();
  // One non-zero remainder is enough for the row, so value and applied amount can differ in
  // whether they have anything outside the bills.
  if (!rest.is_zero() || !applied_rest.is_zero()) {
    std::size_t items = 0;
    for (const auto& [bill, lines] : boq.items) items += lines.size();
    CvrFigures figures = cvr_figures(rest, Decimal(), std::nullopt, Decimal());
    CvrRow row = make_cvr_row(std::nullopt, std::string(outside_bills_label({rest, applied_rest}, items)), applied_rest,
                              figures);
    // Value without cost or final value: its margin is no share of anything.
    row.margin_pct.clear();
    row.forecast_margin_pct.clear();
    view.rows.push_back(std::move(row));
    // `kept` must receive the figures of each row shown, because the total is summed from it and
    // not from the finished rows.
    kept.push_back(figures);
  }
  // Joins the total after the remainder was worked out from it; adding it earlier would change
  // that remainder.
  applied_total += applied_rest;
  view.total = make_cvr_row(std::nullopt, "Total", applied_total, sum_cvr_rows(kept));
  return view;
}

Result<CostReportView> load_cost_report(Connection& conn, const Session& session, std::int32_t project_id,
                                        const std::optional<std::string>& cutoff_text, const std::string& group) {
  const auto cutoff = KV_TRY(cutoff_or_today(cutoff_text, local_calendar_day()));
  // Loaded before the grouping is checked, so a failure here is reported ahead of an unknown
  // grouping. The list is not const because the rows below take their matches from it.
  std::vector<Commitment> commitments = KV_TRY(load_commitments(conn, project_id, cutoff));
  if (group != "bill" && group != "category") {
    return fail(CommandError::invalid("Group the cost report by bill or by cost category."));
  }
  const bool by_bill = group == "bill";
  CostReportView view{.cutoff = calendar_date_text(cutoff), .group = group};
  std::vector<CostFigures> kept;
  // Adds the row and its figures together, which keeps the total in step with the rows.
  auto add = [&](std::string label, const CostFigures& figures) {
    view.rows.push_back(make_cost_row(std::move(label), figures, by_bill));
    kept.push_back(figures);
  };
  if (by_bill) {
    const BillLines boq = KV_TRY(load_bill_lines(conn, session, project_id, nullptr));
    const ActualCost cost = KV_TRY(actual_cost_by_item(conn, project_id, cutoff));
    for (const boq::BillRow& bill : boq.bills) {
      Decimal budget, actual;
      if (auto it = boq.items.find(bill.id); it != boq.items.end()) {
        for (const BudgetItem& item : it->second) {
          if (item.budget_c) budget += Decimal::from_c(*item.budget_c);
          actual += cost_of(cost, item.id);
        }
      }
      // Number and name are lowered before matching, so the case in which a bill was typed does
      // not matter. What is taken here no longer counts as unmatched further down.
      Decimal committed = take_matching_commitments(commitments, to_lower_unicode(bill.no), to_lower_unicode(bill.name));
      add(bill_label(bill), cost_row_figures(round2(budget), committed, round2(actual)));
    }
    if (Decimal u = unallocated_cost(cost, boq); !u.is_zero()) {
      add(std::string(kUnallocated), cost_row_figures(Decimal(), Decimal(), u));
    }
  } else {
    // Categories have no budget of their own here, so it is passed as zero. A category without
    // booked cost still gets its row.
    const auto categories = KV_TRY(list_cost_categories(conn, project_id));
    const auto cost = KV_TRY(actual_cost_by_category(conn, project_id, cutoff));
    for (const CostCategory& c : categories) {
      Decimal committed = take_matching_commitments(commitments, to_lower_unicode(c.key), to_lower_unicode(c.name));
      auto it = cost.find(c.key);
      add(c.name, cost_row_figures(Decimal(), committed, it == cost.end() ? Decimal() : it->second));
    }
  }
  // Has to follow the rows of either grouping: it sums what none of them took, so that such
  // commitments still reach the total.
  if (Decimal u = sum_unmatched_commitments(commitments); !u.is_zero()) {
    add("Commitments without a matching cost code", cost_row_figures(Decimal(), u, Decimal()));
  }
  view.total = make_cost_row("Total", sum_cost_rows(kept), by_bill);
  return view;
}

Result<std::vector<IssueRow>> list_issue_rows(Connection& conn, const Session& session, std::int32_t project_id) {
  return load_issue_rows(conn, project_id);
}

}  // namespace kv
