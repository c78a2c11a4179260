/*
 * Builds the full view of one application from loaded data, and checks that edited values stay
 * within the range of an amount. Values come from one of two sources: worked out from the present
 * bill of quantities through ItemValues, or read back as issued for a certificate that keeps its
 * own items. Both go through the same row builder, which fills the list or feeds the sink and adds
 * up the bill totals on the way. The bills are therefore read after the items.
 */
#include "repo/valuation/period_detail.hpp"

#include <algorithm>
#include <unordered_map>

#include <unordered_set>

#include <fmt/format.h>

#include "base/figure_range.hpp"
#include "domain/boq/amounts.hpp"
#include "repo/project_version.hpp"
#include "repo/sql.hpp"
#include "repo/valuation/issued.hpp"

namespace kv {

namespace {

constexpr std::string_view kBills =
    "SELECT id, no, name FROM bills WHERE project_id = ?1 AND deleted_at IS NULL ORDER BY sort, id";
// The bills of an issued certificate are those its items were in, live or not.
constexpr std::string_view kAllBills = "SELECT id, no, name FROM bills WHERE project_id = ?1 ORDER BY sort, id";

// Unrounded running sums for one bill, fed by non-summary items alone; a summary repeats its
// children's values and would count them twice.
struct BillTotals {
  Decimal boq, applied, certified;
};

// Values to date of one application, summaries expanded through their
// children down to the outline's depth limit; each child rounded before adding.
class ItemValues {
 public:
  // Indexes children by their position in data.items, not by id, so a value can be looked up
  // without a search. The object holds references: the data and the input must outlive it and the
  // items must not be reordered meanwhile.
  ItemValues(const ValuationData& data, const PeriodInput& input) : data_(data), input_(input) {
    for (std::size_t i = 0; i < data.items.size(); ++i) {
      if (data.items[i].parent_id) children_[*data.items[i].parent_id].push_back(i);
    }
  }

  // Rounding each child first makes a summary equal the sum of the figures printed below it: two
  // children worth 1.234 each give 1.23 + 1.23 = 2.46, not 2.47. The depth limit also ends the
  // recursion if parents form a loop; a summary reached at the limit is valued from its own
  // quantity instead.
  Decimal value(std::size_t index, Which basis, int depth = 0) const {
    const ValuationItem& item = data_.items[index];
    if (item.is_summary && depth < boq::kMaxOutlineDepth) {
      Decimal sum;
      auto kids = children_.find(item.id);
      // A summary without children is worth zero, whatever quantity is recorded against it.
      if (kids != children_.end())
        for (std::size_t child : kids->second) sum += value(child, basis, depth + 1);
      return round2(sum);
    }
    const std::optional<ItemQuantities> found = input_.quantities.find_at(index, item.id);
    if (!found) return Decimal();
    return round2(item_value(*found, item.rate, basis));
  }

 private:
  const ValuationData& data_;
  const PeriodInput& input_;
  std::unordered_map<std::int32_t, std::vector<std::size_t>> children_;
};

// Returns none for a zero base, where a percentage has no meaning. The multiplication comes before
// the division so that the four decimals apply to the percentage itself: 1 of 3 gives 33.3333.
std::optional<std::string> percent_complete(const Decimal& value, const Decimal& base) {
  if (base.is_zero()) return std::nullopt;
  return decimal_text(*(value * Decimal(100)).checked_div(base, 4, Rounding::HalfAwayFromZero));
}

// Compares quantities, not money, and takes the larger side, so one side over the bill is enough:
// with 100 in the bill, 90 submitted and 105 certified raises the flag. A remeasured item with a
// bill quantity of zero is flagged by a positive quantity, while a lump sum needs a positive bill
// quantity to be judged.
std::optional<std::string> check_flag(const ValuationItem& item, const Decimal& sub, const Decimal& appr) {
  const Decimal done = std::max(sub, appr);
  if (item.basis == "remeasure" && !item.qty.is_negative() && done > item.qty) return "Remeasured above BOQ";
  if (item.basis == "lumpsum" && item.qty > Decimal() && done > item.qty) return "Over 100 % — not payable";
  return std::nullopt;
}

// Keeps an amount that was not set apart from one set to 0.00.
std::optional<std::string> opt_money(const std::optional<Decimal>& value) {
  return value ? std::optional<std::string>(decimal_text_2dp(*value)) : std::nullopt;
}

}  // namespace

// Works in two passes: the first checks the edited items and gathers their ancestors, the second
// values those ancestors. The first value out of range ends the check and is the one reported.
Result<void> check_item_values(const ValuationData& data, std::size_t position,
                               const std::vector<std::int32_t>& item_ids) {
  const PeriodInput& input = data.inputs[position];
  const Decimal largest(kMaxAmount);
  const auto check = [&](std::size_t at, Which basis, const Decimal& value) -> Result<void> {
    if (value.abs() <= largest) return ok();
    const std::string label = fmt::format("The {} value of item {}", basis == Which::Sub ? "submitted" : "certified",
                                          data.items[at].reference);
    return fail(figure_range_error(label, FigureKind::Amount));
  };
  // The summary items above the edited ones, each once: their values are
  // worked out through all their sub-items, which only then are indexed.
  std::vector<std::size_t> above;
  std::unordered_set<std::int32_t> seen;
  for (std::int32_t id : item_ids) {
    const std::optional<std::size_t> at = item_position(data, id);
    // An id that is not among the loaded items is passed over without an error.
    if (!at) continue;
    if (const std::optional<ItemQuantities> own = input.quantities.find_at(*at, id)) {
      for (Which basis : {Which::Sub, Which::Appr}) {
        KV_CHECK(check(*at, basis, round2(item_value(*own, data.items[*at].rate, basis))));
      }
    }
    std::optional<std::int32_t> parent = data.items[*at].parent_id;
    // The climb stops at a parent gathered before, since the earlier climb already went on from
    // it. If items 7 and 8 sit under 3, and 3 under 1, item 7 adds 3 and 1 and item 8 adds
    // nothing. The same test ends a loop of parents.
    for (int depth = 0; parent && depth < boq::kMaxOutlineDepth && seen.insert(*parent).second; ++depth) {
      const std::optional<std::size_t> up = item_position(data, *parent);
      if (!up) break;
      above.push_back(*up);
      parent = data.items[*up].parent_id;
    }
  }
  // Edits to top-level items end here and avoid indexing the children of the whole bill.
  if (above.empty()) return ok();
  const ItemValues values(data, input);
  for (std::size_t at : above) {
    for (Which basis : {Which::Sub, Which::Appr}) KV_CHECK(check(at, basis, values.value(at, basis)));
  }
  return ok();
}

// Results match data.items by position, so a caller pairs them by index.
std::vector<std::pair<Decimal, Decimal>> item_values_to_date(const ValuationData& data, std::size_t position) {
  const ItemValues values(data, data.inputs[position]);
  std::vector<std::pair<Decimal, Decimal>> out;
  out.reserve(data.items.size());
  for (std::size_t i = 0; i < data.items.size(); ++i) out.emplace_back(values.value(i, Which::Sub), values.value(i, Which::Appr));
  return out;
}

Result<PeriodDetail> build_period_detail(const ValuationData& data, Connection& conn, std::int32_t project_id,
                                         std::int32_t period_id, const CalendarDate& today, PeriodItemSink* sink) {
  auto found = period_position(data, period_id);
  if (!found) return fail(CommandError::not_found(kPeriodNotFound));
  const std::size_t n = *found;
  PeriodSummary summary = KV_TRY(period_summary(data, conn, today, n));
  const std::vector<PricedItem>& priced = priced_items(data);
  const TermsPercentages pct = terms_percentages(data.terms);
  const PeriodInput& input = data.inputs[n];
  // Stands in for the application before the first one, so that its previous quantities read as
  // zero.
  static const PeriodInput kNone;
  const PeriodInput& previous = n > 0 ? data.inputs[n - 1] : kNone;
  const ItemValues values(data, input);
  const std::unordered_set<std::int32_t>& sums = data.sum_items;

  PeriodDetail out;
  PeriodItem passing;  // the item handed to the sink, its texts' room used again
  std::unordered_map<std::int32_t, BillTotals> totals;
  const PeriodRow& row = data.rows[n];
  // A certificate that keeps its items as issued (a past certificate has none of its own).
  const bool kept_items = row.issued && !row.hist;
  // One row of the grid; the quantities are the application's own, the rate,
  // BOQ quantity and values those of the BOQ now or as the certificate was issued.
  auto add_item = [&](const ValuationItem& item, std::size_t position, const Decimal& sub_value,
                      const Decimal& appr_value) {
    // `position` is the item's place in the BOQ, or past its end for an item no longer in it.
    const std::optional<ItemQuantities> own = input.quantities.find_at(position, item.id);
    const std::optional<ItemQuantities> before = previous.quantities.find_at(position, item.id);
    const Decimal sub = own ? own->sub : Decimal();
    const Decimal appr = own ? own->appr : Decimal();
    const Decimal boq_amount = round2(item.qty * item.rate);
    // With a sink, the same object is refilled for each item, so every field must be assigned on
    // each pass, including those that become none; a skipped one would show the previous item's
    // value. A sink has to copy what it wants to keep beyond the call.
    PeriodItem& p = sink ? passing : out.items.emplace_back();
    p.item_id = item.id;
    p.bill_id = item.bill_id;
    p.parent_id = item.parent_id;
    p.reference = item.reference;
    p.description = item.description;
    p.unit = item.unit;
    p.is_summary = item.is_summary;
    p.is_vo = item.is_vo;
    p.is_sum = sums.contains(item.id);
    p.basis = item.basis;
    p.boq_qty = decimal_text(item.qty);
    p.rate = decimal_text(item.rate);
    p.boq_amount = decimal_text_2dp(boq_amount);
    p.prev_sub = decimal_text(before ? before->sub : Decimal());
    p.sub = decimal_text(sub);
    p.sub_value = decimal_text_2dp(sub_value);
    p.prev_appr = decimal_text(before ? before->appr : Decimal());
    p.appr = decimal_text(appr);
    p.appr_value = decimal_text_2dp(appr_value);
    const bool lumpsum = item.basis == "lumpsum";
    // Percentages compare quantities and apply to lump sums; other items get none.
    p.sub_pct = lumpsum ? percent_complete(sub, item.qty) : std::nullopt;
    p.appr_pct = lumpsum ? percent_complete(appr, item.qty) : std::nullopt;
    p.flag = check_flag(item, sub, appr);
    if (sink) sink->add(p);
    if (!item.is_summary) {
      BillTotals& bill = totals[item.bill_id];
      bill.boq += boq_amount;
      bill.applied += sub_value;
      bill.certified += appr_value;
    }
  };
  if (kept_items) {
    std::vector<IssuedLine> lines = KV_TRY(read_issued_lines(conn, period_id));
    if (sink) sink->expect(lines.size());
    // Passing the item count as position puts it past the end of the bill, because an issued
    // line's order need not match data.items. The values are handed over as stored, not worked out
    // again.
    for (const IssuedLine& line : lines) add_item(line.item, data.items.size(), line.sub_value, line.appr_value);
  } else {
    if (sink) {
      sink->expect(data.items.size());
    } else {
      out.items.reserve(data.items.size());
    }
    for (std::size_t i = 0; i < data.items.size(); ++i) {
      add_item(data.items[i], i, values.value(i, Which::Sub), values.value(i, Which::Appr));
    }
  }
  {
    Statement stmt = KV_TRY(bound(conn, kept_items ? kAllBills : kBills, project_id));
    while (KV_TRY(next_row(stmt))) {
      PeriodBill bill{stmt.column_int32(0), stmt.column_text(1), stmt.column_text(2), {}, {}, {}};
      auto found_bill = totals.find(bill.bill_id);
      // The list for an issued certificate includes deleted bills and those added later, so bills
      // that received no amounts from its items are left out. A certificate that follows the bill
      // of quantities shows such bills with zeros.
      if (kept_items && found_bill == totals.end()) continue;
      const BillTotals t = found_bill == totals.end() ? BillTotals{} : found_bill->second;
      bill.boq = decimal_text_2dp(round2(t.boq));
      bill.applied = decimal_text_2dp(round2(t.applied));
      bill.certified = decimal_text_2dp(round2(t.certified));
      out.bills.push_back(std::move(bill));
    }
  }
  out.version = KV_TRY(project_version(conn, project_id));
  out.summary = std::move(summary);
  // Relies on the rows being in application order, as the previous quantities above do.
  if (n > 0) out.previous_id = data.rows[n - 1].id;
  out.applied = lines_text(certificate_lines(priced, data.inputs, n, Which::Sub, pct, data.original_sum));
  out.certified = lines_text(certificate_lines(priced, data.inputs, n, Which::Appr, pct, data.original_sum));
  out.mos = decimal_text_2dp(row.mos);
  out.mos_appr = opt_money(row.mos_appr);
  out.ded = opt_money(row.ded);
  out.notes = row.notes;
  out.hist = row.hist;
  out.original_sum = decimal_text_2dp(row.issued ? row.issued->original_sum : data.original_sum);
  // A certificate shows the terms it was issued with.
  out.terms = certificate_terms(data.terms, row.issued);
  return out;
}

}  // namespace kv
