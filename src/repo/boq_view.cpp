/*
 * Builds the BOQ view, the patch that follows a change, and the check that runs before a commit,
 * around one shared calculation. The view loads full item rows first and derives the calculation's
 * inputs from them. The patch starts from the lighter item figures of the project and loads full
 * rows just for the items it sends. Both pass their inputs to summarise and then copy the amounts
 * back into their rows by item id. The check repeats the calculation steps that can fail and drops
 * their results.
 */
#include "repo/boq_view.hpp"

#include <unordered_map>

#include "domain/boq_amounts.hpp"
#include "domain/boq_outline.hpp"
#include "repo/boq_bills.hpp"
#include "repo/boq_edit_log.hpp"
#include "repo/boq_items.hpp"
#include "repo/boq_sql.hpp"
#include "repo/project_version.hpp"

namespace kv::boq {

namespace {

constexpr std::string_view kSelectCurrency = "SELECT currency FROM projects WHERE id = ?1";
// GROUP BY is what makes a missing baseline visible: without it the aggregate would answer one row
// with 0 even when nothing matched. With it, no matching row means no result row, and a baseline
// summing to 0 still gives one.
constexpr std::string_view kContractBaselineSum =
    "SELECT COALESCE(SUM(amount_c), 0) FROM baseline_items bi JOIN baselines b ON b.id = bi.baseline_id "
    "WHERE b.project_id = ?1 AND b.is_contract = 1 AND b.deleted_at IS NULL AND bi.is_summary = 0 AND bi.is_vo = 0 "
    "GROUP BY b.id";

// Σ |qty × rate| over the live items (scaled values, as a double). Below
// kSafeAmountBound no amount, bill sum or total can leave the decimal range
// (about 7.9e28), whatever the outline, so the exact check can be skipped.
constexpr std::string_view kAmountBound =
    "SELECT COALESCE(SUM(ABS(i.qty_s * 1.0 * i.rate_s)), 0) FROM boq_items i JOIN bills b ON b.id = i.bill_id "
    "WHERE i.project_id = ?1 AND i.deleted_at IS NULL AND b.deleted_at IS NULL";
// Each factor carries a scale of 1e4, so their product carries 1e8: quantity 2 and rate 3 are
// stored as 20,000 and 30,000, whose product 6e8 stands for 6. The limit of 1e27 in real terms
// stays well under the decimal range, which leaves room for the rounding of doubles.
constexpr double kSafeAmountBound = 1e27 * 1e8;  // qty and rate are both stored ×10,000

// Up to this many patch items their codes and UDF values are read item by
// item; above it one read per table over the project is cheaper.
constexpr std::size_t kPerItemLinkLimit = 256;

Result<std::string> project_currency(Connection& conn, std::int32_t project_id) {
  Statement stmt = KV_TRY(prepare(conn, kSelectCurrency));
  stmt.bind(1, project_id);
  KV_CHECK(single_row(stmt));
  return stmt.column_text(0);
}

// What the view and the patch share: amounts, bills, totals, duplicates.
struct Summary {
  // Keyed by item id, which is how fill_amounts finds the amount of a row.
  AmountTable amounts;
  std::vector<BillRow> bills;
  BoqTotals totals;
  DuplicateRefs duplicates;
  UndoFlags flags;
};

// The order follows the data: tallies need the amounts, bill rows need the tallies, and totals
// need the baseline. The first failure ends the call, so this order also decides which message is
// reported. check_boq_amounts runs its steps in the same order and has to be kept in line with
// this one.
Result<Summary> summarise(Connection& conn, std::int32_t user_id, std::int32_t project_id,
                          const std::vector<AmountInput>& inputs,
                          const std::vector<std::pair<std::int32_t, std::string>>& refs) {
  Summary out;
  out.amounts = KV_TRY(item_amounts(inputs));
  auto tallies = KV_TRY(bill_tallies(inputs, out.amounts));
  out.bills = KV_TRY(load_bill_rows(conn, project_id, tallies));
  auto baseline = KV_TRY(contract_baseline_sum(conn, project_id));
  out.totals = KV_TRY(boq_totals(inputs, baseline));
  out.duplicates = duplicate_refs(refs);
  out.flags = KV_TRY(undo_redo_flags(conn, project_id, user_id));
  return out;
}

// An item without an entry in the table gets a default Decimal and is not treated as an error.
void fill_amounts(std::vector<ItemRow>& items, const AmountTable& amounts) {
  for (ItemRow& item : items) {
    auto found = amounts.find(item.id);
    item.amount = found == amounts.end() ? Decimal() : found->second;
  }
}

}  // namespace

Result<std::optional<Decimal>> contract_baseline_sum(Connection& conn, std::int32_t project_id) {
  Statement stmt = KV_TRY(prepare(conn, kContractBaselineSum));
  stmt.bind(1, project_id);
  if (!KV_TRY(step(stmt))) return std::optional<Decimal>();
  return std::optional<Decimal>(Decimal::from_c(stmt.column_int64(0)));
}

Result<void> check_boq_amounts(Connection& conn, std::int32_t project_id) {
  {
    // The inner block ends this statement before the exact check starts its own reads.
    Statement stmt = KV_TRY(prepare(conn, kAmountBound));
    stmt.bind(1, project_id);
    // ABS in the query matters here: amounts of 1e29 and -1e29 would otherwise cancel to 0
    // although neither fits a Decimal. Reaching the bound is not yet a refusal, it just leads to
    // the exact calculation below.
    if (KV_TRY(step(stmt)) && stmt.column_double(0) < kSafeAmountBound) return ok();
  }
  ItemFigures figures = KV_TRY(load_item_figures(conn, project_id));
  AmountTable amounts = KV_TRY(item_amounts(figures.inputs));
  // Called for its failure alone; the tallies are not kept.
  KV_TRY(bill_tallies(figures.inputs, amounts));
  auto baseline = KV_TRY(contract_baseline_sum(conn, project_id));
  KV_TRY(boq_totals(figures.inputs, baseline));
  return ok();
}

Result<BoqView> load_boq_view(Connection& conn, std::int32_t user_id, std::int32_t project_id) {
  BoqView view;
  view.project_id = project_id;
  // Version and currency come before the items, so a failure in either ends the load before the
  // large reads.
  view.version = KV_TRY(project_version(conn, project_id));
  view.currency = KV_TRY(project_currency(conn, project_id));
  view.items = KV_TRY(load_item_rows(conn, project_id));
  KV_CHECK(load_project_links(conn, project_id, view.items));

  std::vector<AmountInput> inputs;
  std::vector<std::pair<std::int32_t, std::string>> refs;
  inputs.reserve(view.items.size());
  refs.reserve(view.items.size());
  // One pass fills both lists in row order. The reference is copied, not moved, because the row
  // still has to carry it in the view.
  for (const ItemRow& item : view.items) {
    inputs.push_back(amount_input(item));
    refs.emplace_back(item.id, item.reference);
  }
  Summary summary = KV_TRY(summarise(conn, user_id, project_id, inputs, refs));
  fill_amounts(view.items, summary.amounts);
  view.bills = std::move(summary.bills);
  view.totals = summary.totals;
  view.duplicates = std::move(summary.duplicates);
  view.can_undo = summary.flags.can_undo;
  view.can_redo = summary.flags.can_redo;
  return view;
}

// With 7 a child of 3, and 9 no longer live, the changed ids 7, 7, 9 give items 3 and 7 once each
// and 9 in removed. Bills and totals are computed over the project even if no item is sent.
Result<BoqPatch> build_boq_patch(Connection& conn, std::int32_t user_id, std::int32_t project_id,
                                 const std::vector<std::int32_t>& changed, bool reload) {
  BoqPatch patch;
  patch.version = KV_TRY(project_version(conn, project_id));
  ItemFigures figures = KV_TRY(load_item_figures(conn, project_id));
  Summary summary = KV_TRY(summarise(conn, user_id, project_id, figures.inputs, figures.refs));

  // This map serves two ends: patch_item_set climbs it to find ancestors, and an id missing from
  // it counts as removed. It therefore has to cover all the loaded figures, not just the changed
  // items.
  std::unordered_map<std::int32_t, std::optional<std::int32_t>> parents;
  parents.reserve(figures.inputs.size());
  for (const AmountInput& in : figures.inputs) parents.emplace(in.id, in.parent_id);
  const auto set = patch_item_set(parents, changed);
  for (std::int32_t id : changed) {
    if (!parents.contains(id)) patch.removed.push_back(id);
  }

  // Walking the figures instead of the set gives a stable order and one entry per item, however
  // often an id was repeated in the request.
  std::vector<std::int32_t> send;
  for (const AmountInput& in : figures.inputs) {
    if (set.contains(in.id)) send.push_back(in.id);
  }
  if (!send.empty()) {
    patch.items = KV_TRY(load_item_rows(conn, project_id, send));
    // The count includes ancestors: 250 changed items with 10 ancestors make 260 rows and take the
    // project-wide read, while exactly 256 are still read one by one.
    if (patch.items.size() <= kPerItemLinkLimit) KV_CHECK(load_item_links(conn, patch.items));
    else KV_CHECK(load_project_links(conn, project_id, patch.items));
    fill_amounts(patch.items, summary.amounts);
  }
  patch.bills = std::move(summary.bills);
  patch.totals = summary.totals;
  patch.duplicates = std::move(summary.duplicates);
  patch.can_undo = summary.flags.can_undo;
  patch.can_redo = summary.flags.can_redo;
  patch.reload = reload;
  return patch;
}

}  // namespace kv::boq
