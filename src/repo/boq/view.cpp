#include "repo/boq/view.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "base/figure_range.hpp"
#include "domain/boq/amounts.hpp"
#include "domain/boq/outline.hpp"
#include "repo/boq/bills.hpp"
#include "repo/boq/edit_log.hpp"
#include "repo/boq/items.hpp"
#include "repo/boq/sql.hpp"
#include "repo/project_version.hpp"

namespace kv::boq {

namespace {

constexpr std::string_view kSelectCurrency = "SELECT currency FROM projects WHERE id = ?1";
// Resource pointers are cleared by workspace-wide deletes without a version
// move, so kept replies never hold them.
constexpr std::string_view kSelectResources =
    "SELECT id, resource_id FROM boq_items WHERE project_id = ?1 AND deleted_at IS NULL AND resource_id IS NOT NULL";
constexpr std::string_view kContractBaselineSum =
    "SELECT COALESCE(SUM(amount_c), 0) FROM baseline_items bi JOIN baselines b ON b.id = bi.baseline_id "
    "WHERE b.project_id = ?1 AND b.is_contract = 1 AND b.deleted_at IS NULL AND bi.is_summary = 0 AND bi.is_vo = 0 "
    "GROUP BY b.id";

// Σ |qty × rate| over the live items (scaled values, as a double). Below
// kStorableAmountBound no amount, bill sum or total can pass the amount's
// range (and so none leaves the decimal's), whatever the outline, so the
// exact check can be skipped.
constexpr std::string_view kAmountBound =
    "SELECT COALESCE(SUM(ABS(i.qty_s * 1.0 * i.rate_s)), 0) FROM boq_items i JOIN bills b ON b.id = i.bill_id "
    "WHERE i.project_id = ?1 AND i.deleted_at IS NULL AND b.deleted_at IS NULL";
// qty and rate are both stored ×10,000; the margin below 10^15 covers each
// item's rounding and the error of the sum.
constexpr double kStorableAmountBound = 0.999e15 * 1e8;

// The largest quantity an application holds of each live item whose value at
// its rate could pass the amount's range (as a double, the same scale, ?2):
// the rows to check exactly, of the items in the JSON list ?3, or of every
// item of the project. A past certificate holds no quantities.
constexpr std::string_view kAppliedNearLimitOf =
    "SELECT i.ref, i.rate_s, MAX(MAX(ABS(q.sub_qty_s)), MAX(ABS(q.appr_qty_s))) AS most "
    "FROM json_each(?3) j CROSS JOIN boq_items i ON i.id = j.value CROSS JOIN period_quantities q ON q.boq_item_id = i.id "
    "WHERE i.project_id = ?1 AND i.deleted_at IS NULL AND i.is_summary = 0 "
    "GROUP BY i.id HAVING most * 1.0 * ABS(i.rate_s) >= ?2";
constexpr std::string_view kAppliedNearLimit =
    "SELECT i.ref, i.rate_s, MAX(MAX(ABS(q.sub_qty_s)), MAX(ABS(q.appr_qty_s))) AS most "
    "FROM periods p CROSS JOIN period_quantities q ON q.period_id = p.id CROSS JOIN boq_items i ON i.id = q.boq_item_id "
    "WHERE p.project_id = ?1 AND i.deleted_at IS NULL AND i.is_summary = 0 "
    "GROUP BY i.id HAVING most * 1.0 * ABS(i.rate_s) >= ?2";

// Up to this many patch items their codes and UDF values are read item by
// item; above it one read per table over the project is cheaper.
constexpr std::size_t kPerItemLinkLimit = 256;

Result<std::string> project_currency(Connection& conn, std::int32_t project_id) {
  Statement stmt = KV_TRY(prepare(conn, kSelectCurrency));
  stmt.bind(1, project_id);
  KV_CHECK(single_row(stmt));
  return stmt.column_text(0);
}

// The reads of one answer in one snapshot, unless the caller has a
// transaction open already.
class ReadSnapshot {
 public:
  explicit ReadSnapshot(Connection& conn) {
    if (sqlite3_get_autocommit(conn.handle())) {
      auto begun = Transaction::begin(conn, Transaction::Mode::Deferred);
      if (begun) tx_.emplace(std::move(*begun));
    }
  }

 private:
  std::optional<Transaction> tx_;  // rolled back when dropped: it only read
};

// What the view and the patch share besides the figures: bills, totals, duplicates.
struct Summary {
  std::vector<BillRow> bills;
  BoqTotals totals;
  UndoFlags flags;
};

Result<Summary> summarise(Connection& conn, std::int32_t user_id, std::int32_t project_id, const BoqFigures& figures) {
  Summary out;
  out.bills = KV_TRY(load_bill_rows(conn, project_id, figures.tallies()));
  auto baseline = KV_TRY(contract_baseline_sum(conn, project_id));
  out.totals = KV_TRY(totals_from_sums(figures.sums(), baseline));
  out.flags = KV_TRY(undo_redo_flags(conn, project_id, user_id));
  return out;
}

void fill_amounts(std::vector<ItemRow>& items, const AmountTable& amounts) {
  for (ItemRow& item : items) {
    auto found = amounts.find(item.id);
    item.amount = found == amounts.end() ? Decimal() : found->second;
  }
}

// What the figures need of each of the items, in their order.
std::vector<FigureRow> figure_rows(const std::vector<ItemRow>& items) {
  std::vector<FigureRow> rows;
  rows.reserve(items.size());
  for (const ItemRow& item : items) rows.push_back(FigureRow{amount_input(item), item.reference, item.sort});
  return rows;
}

// The figure rows of the listed items; none for an empty list of refigured
// items (an empty `changed` list reads them all).
Result<std::vector<FigureRow>> refigured_rows(Connection& conn, std::int32_t project_id,
                                              const std::vector<std::int32_t>& ids, const PatchBasis& basis) {
  if (basis.refigured && ids.empty()) return std::vector<FigureRow>();
  return load_item_figures(conn, project_id, ids);
}

// The view's amounts, bills, totals, duplicates and undo state from its figures.
Result<void> fill_view_figures(Connection& conn, std::int32_t user_id, std::int32_t project_id,
                               const BoqFigures& figures, BoqView& view) {
  Summary summary = KV_TRY(summarise(conn, user_id, project_id, figures));
  fill_amounts(view.items, figures.amounts());
  view.bills = std::move(summary.bills);
  view.totals = summary.totals;
  view.duplicates = figures.duplicates();
  view.can_undo = summary.flags.can_undo;
  view.can_redo = summary.flags.can_redo;
  return ok();
}

// Carries the figures forward by the rows re-read for `ids` (the live ones):
// by their new values, else by the bills they left or joined. False when the
// figures cannot take the change: they are read again.
Result<bool> restructure_figures(Connection& conn, BoqFigures& figures, const std::vector<FigureRow>& rows,
                                 const std::vector<std::int32_t>& ids) {
  BillPlaces places;
  for (std::int32_t bill : figures.touched_bills(rows, ids)) places[bill] = KV_TRY(bill_places(conn, bill));
  return figures.restructure(rows, ids, places);
}

bool carry(Connection& conn, BoqFigures& figures, const std::vector<FigureRow>& rows,
           const std::vector<std::int32_t>& ids) {
  std::unordered_set<std::int32_t> distinct(ids.begin(), ids.end());
  if (rows.size() == distinct.size()) {
    auto applied = figures.apply(rows);
    if (!applied) return false;
    if (*applied) return true;
  }
  auto moved = restructure_figures(conn, figures, rows, ids);
  return moved && *moved;
}

// The cached figures of the project carried to `version`, else none.
// With `changed_rows`, the changed items' whole rows are read for the
// figures when they are re-read (the patch sends the same rows), and left
// there; otherwise it stays empty.
Result<std::optional<CachedFigures>> cached_figures(Connection& conn, std::int32_t project_id, std::int32_t version,
                                                    const std::vector<std::int32_t>& changed,
                                                    const PatchBasis& basis,
                                                    std::optional<std::vector<ItemRow>>* changed_rows = nullptr) {
  if (!basis.cache) return std::optional<CachedFigures>();
  std::optional<CachedFigures> entry = basis.cache->take(project_id);
  if (!entry || entry->version == version) return entry;
  if (!basis.changed_from || entry->version != *basis.changed_from || version != *basis.changed_from + 1) {
    return std::optional<CachedFigures>();
  }
  const std::vector<std::int32_t>& reread = basis.refigured ? *basis.refigured : changed;
  std::vector<FigureRow> rows;
  if (changed_rows && !basis.refigured && !changed.empty()) {
    // The same rows load_item_figures reads, live and in view order.
    changed_rows->emplace(KV_TRY(load_item_rows(conn, project_id, changed)));
    rows = figure_rows(**changed_rows);
  } else {
    rows = KV_TRY(refigured_rows(conn, project_id, reread, basis));
  }
  if (!carry(conn, entry->figures, rows, reread)) return std::optional<CachedFigures>();
  entry->version = version;
  return entry;
}

// The figures at `version`: kept ones when they are of that version or can be
// carried to it by the rows of `changed` as they are now (`rows`: every item
// written since the version they were read at, which is `since` or later,
// those still live), else read in full.
Result<CachedFigures> figures_at(Connection& conn, std::int32_t project_id, std::int32_t version,
                                 std::int32_t since, const std::vector<std::int32_t>& changed,
                                 const std::vector<ItemRow>& rows, BoqFigureCache* cache) {
  std::optional<CachedFigures> entry;
  if (cache) entry = cache->take(project_id);
  if (entry && entry->version != version) {
    bool carried = false;
    if (entry->version >= since && entry->version < version) {
      carried = carry(conn, entry->figures, figure_rows(rows), changed);
    }
    if (carried) entry->version = version;
    else entry.reset();
  }
  if (!entry) {
    BoqFigures figures = KV_TRY(BoqFigures::build(KV_TRY(load_item_figures(conn, project_id))));
    entry.emplace(CachedFigures{version, std::move(figures)});
  }
  return std::move(*entry);
}

}  // namespace

Result<ViewRead> load_boq_view_for_texts(Connection& conn, std::int32_t user_id, std::int32_t project_id,
                                         BoqFigureCache* cache, BoqViewCache& texts) {
  ReadSnapshot snapshot(conn);
  const std::int32_t version = KV_TRY(project_version(conn, project_id));
  std::optional<ViewTexts> held = texts.take(project_id);
  std::optional<ChangedItems> changes;
  if (held) changes = texts.changed_between(project_id, held->version, version);
  const std::vector<std::int32_t>* changed = changes ? &changes->items : nullptr;
  ViewRead out;
  if (!changed) {
    out.view = KV_TRY(load_boq_view(conn, user_id, project_id, cache));
    out.read.assign(out.view.items.size(), true);
    out.kept.version = out.view.version;
    return out;
  }
  out.kept = std::move(*held);
  BoqView& view = out.view;
  view.project_id = project_id;
  view.version = version;
  view.currency = KV_TRY(project_currency(conn, project_id));
  // The changed items' rows are read first: their texts are stale, and their
  // figures carry the kept ones forward.
  std::vector<ItemRow> fresh;
  if (!changed->empty()) fresh = KV_TRY(load_item_rows(conn, project_id, *changed));
  CachedFigures entry = KV_TRY(figures_at(conn, project_id, version, out.kept.version, *changed, fresh, cache));
  const BoqFigures& figures = entry.figures;

  // Rows are read besides for any item without a kept text.
  std::unordered_set<std::int32_t> stale(changed->begin(), changed->end());
  std::vector<std::int32_t> to_read;
  view.items.reserve(figures.size());
  view.items.resize(figures.size());
  out.read.assign(figures.size(), false);
  for (std::size_t i = 0; i < figures.size(); ++i) {
    const std::int32_t id = figures.rows()[i].in.id;
    view.items[i].id = id;
    if (stale.count(id)) {
      out.read[i] = true;
    } else if (!out.kept.items.count(id)) {
      out.read[i] = true;
      to_read.push_back(id);
    }
  }
  out.texts = std::move(changes->texts);
  std::size_t placed = 0;
  auto place = [&](std::vector<ItemRow>& rows) -> Result<void> {
    for (ItemRow& row : rows) {
      if (!figures.find(row.id)) return fail(CommandError::database("The bill changed while it was read."));
      view.items[figures.position(row.id)] = std::move(row);
      ++placed;
    }
    return ok();
  };
  KV_CHECK(place(fresh));
  if (!to_read.empty()) {
    std::vector<ItemRow> rows = KV_TRY(load_item_rows(conn, project_id, to_read));
    KV_CHECK(place(rows));
  }
  if (placed != std::size_t(std::count(out.read.begin(), out.read.end(), true))) {
    return fail(CommandError::database("The bill changed while it was read."));
  }
  KV_CHECK(load_project_links(conn, project_id, view.items));
  {
    Statement stmt = KV_TRY(prepare(conn, kSelectResources));
    stmt.bind(1, project_id);
    while (KV_TRY(step(stmt))) {
      const FigureRow* row = figures.find(stmt.column_int32(0));
      if (row) view.items[figures.position(row->in.id)].resource_id = stmt.column_int32(1);
    }
  }
  KV_CHECK(fill_view_figures(conn, user_id, project_id, figures, view));
  out.kept.version = version;
  if (cache) cache->keep(project_id, std::move(entry));
  return out;
}

Result<std::optional<Decimal>> contract_baseline_sum(Connection& conn, std::int32_t project_id) {
  Statement stmt = KV_TRY(prepare(conn, kContractBaselineSum));
  stmt.bind(1, project_id);
  if (!KV_TRY(step(stmt))) return std::optional<Decimal>();
  return std::optional<Decimal>(Decimal::from_c(stmt.column_int64(0)));
}

namespace {

// The amount the bill shows for an item, as the refusal names it.
std::string item_amount_label(const FigureRow& row) {
  if (row.in.is_summary) return fmt::format("The amount of item {}", row.reference);
  return fmt::format("The amount of item {} ({} × {})", row.reference, decimal_text(Decimal::from_s(row.in.qty_s)),
                     decimal_text(Decimal::from_s(row.in.rate_s)));
}

// Every amount a baseline stores must be an amount in range: the items'
// (`rows` and their ancestors; else those of the bills `bills`, or every
// item when both are null) and the contract sum.
Result<void> check_stored_amounts(const BoqFigures& figures, const std::vector<FigureRow>* rows,
                                  const BillPlaces* bills = nullptr) {
  const Decimal largest(kMaxAmount);
  const auto check = [&](const FigureRow& row) -> Result<void> {
    if (figures.amounts().at(row.in.id).abs() <= largest) return ok();
    return fail(figure_range_error(item_amount_label(row), FigureKind::Amount));
  };
  if (rows) {
    for (const FigureRow& row : *rows) {
      const FigureRow* at = figures.find(row.in.id);
      for (int depth = 0; at && depth <= kMaxOutlineDepth; ++depth) {
        KV_CHECK(check(*at));
        at = at->in.parent_id ? figures.find(*at->in.parent_id) : nullptr;
      }
    }
  } else {
    for (const FigureRow& row : figures.rows()) {
      if (!bills || bills->contains(row.in.bill_id)) KV_CHECK(check(row));
    }
  }
  return check_figure(round2(figures.sums().contract), FigureKind::Amount, "The contract sum");
}

// An application's value of an item (its quantity at the item's rate) is an
// amount its certificate stores: the items `ids` (every item when null) must
// keep it in range at their rates now.
Result<void> check_applied_values(Connection& conn, std::int32_t project_id, const std::vector<std::int32_t>* ids) {
  if (ids && ids->empty()) return ok();
  Statement stmt = KV_TRY(prepare(conn, ids ? kAppliedNearLimitOf : kAppliedNearLimit));
  stmt.bind(1, project_id);
  stmt.bind(2, kStorableAmountBound);
  if (ids) stmt.bind(3, Json(*ids).dump());
  while (KV_TRY(step(stmt))) {
    const Decimal rate = Decimal::from_s(stmt.column_int64(1));
    const Decimal qty = Decimal::from_s(stmt.column_int64(2));
    const std::string label = fmt::format("The value of item {} in an application ({} × {})", stmt.column_text(0),
                                          decimal_text(qty), decimal_text(rate));
    auto value = qty.checked_mul(rate);
    if (!value) return fail(figure_range_error(label, FigureKind::Amount));
    KV_CHECK(check_figure(round2(*value), FigureKind::Amount, label));
  }
  return ok();
}

}  // namespace

Result<void> check_boq_amounts(Connection& conn, std::int32_t project_id, const PatchBasis& basis,
                               const std::vector<std::int32_t>& changed, std::optional<BoqFigures>* carried) {
  auto baseline = KV_TRY(contract_baseline_sum(conn, project_id));
  // With the version before the change, the change names every item whose figures it touched.
  const std::vector<std::int32_t>& reread = basis.refigured ? *basis.refigured : changed;
  KV_CHECK(check_applied_values(conn, project_id, basis.changed_from ? &reread : nullptr));
  std::optional<CachedFigures> entry;
  if (basis.cache && basis.changed_from) entry = basis.cache->take(project_id);
  if (entry && entry->version == *basis.changed_from) {
    std::vector<FigureRow> rows;
    if (!reread.empty()) rows = KV_TRY(load_item_figures(conn, project_id, reread));
    std::vector<FigureRow> before;
    for (const FigureRow& row : rows) {
      if (const FigureRow* held = entry->figures.find(row.in.id)) before.push_back(*held);
    }
    std::unordered_set<std::int32_t> distinct(reread.begin(), reread.end());
    bool moved_items = true;  // added, deleted or moved rather than edited
    if (rows.size() == distinct.size() && before.size() == rows.size()) {
      auto applied = entry->figures.apply(rows);
      moved_items = applied && !*applied;
      if (applied && *applied && totals_from_sums(entry->figures.sums(), baseline)) {
        KV_CHECK(check_stored_amounts(entry->figures, &rows));
        if (carried) {
          carried->emplace(std::move(entry->figures));
          return ok();
        }
        auto back = entry->figures.apply(before);
        if (back && *back) basis.cache->keep(project_id, std::move(*entry));
        return ok();
      }
    }
    if (moved_items && !carried) {
      // The bills the items touched are worked out again, and back to the
      // places held before.
      before.clear();
      for (std::int32_t id : distinct) {
        if (const FigureRow* held = entry->figures.find(id)) before.push_back(*held);
      }
      BillPlaces held_places;
      for (std::int32_t bill : entry->figures.touched_bills(rows, reread)) held_places[bill];
      for (const FigureRow& row : entry->figures.rows()) {
        auto at = held_places.find(row.in.bill_id);
        if (at != held_places.end()) at->second.push_back(ItemPlace{row.in.id, row.in.parent_id, row.sort});
      }
      auto moved = restructure_figures(conn, entry->figures, rows, reread);
      if (moved && *moved && totals_from_sums(entry->figures.sums(), baseline)) {
        // A move changes the amounts of the summary items it leaves as well
        // as of those it joins, all in the bills it touched.
        KV_CHECK(check_stored_amounts(entry->figures, nullptr, &held_places));
        auto back = entry->figures.restructure(before, reread, held_places);
        if (back && *back) basis.cache->keep(project_id, std::move(*entry));
        return ok();
      }
    }
  }
  {
    Statement stmt = KV_TRY(prepare(conn, kAmountBound));
    stmt.bind(1, project_id);
    if (KV_TRY(step(stmt)) && stmt.column_double(0) < kStorableAmountBound) return ok();
  }
  // Read in full (also for the message of a failure).
  BoqFigures figures = KV_TRY(BoqFigures::build(KV_TRY(load_item_figures(conn, project_id))));
  KV_TRY(totals_from_sums(figures.sums(), baseline));
  return check_stored_amounts(figures, nullptr);
}

Result<BoqView> load_boq_view(Connection& conn, std::int32_t user_id, std::int32_t project_id,
                              BoqFigureCache* cache) {
  ReadSnapshot snapshot(conn);
  BoqView view;
  view.project_id = project_id;
  view.version = KV_TRY(project_version(conn, project_id));
  view.currency = KV_TRY(project_currency(conn, project_id));
  view.items = KV_TRY(load_item_rows(conn, project_id));
  KV_CHECK(load_project_links(conn, project_id, view.items));

  BoqFigures figures = KV_TRY(BoqFigures::build(figure_rows(view.items)));
  KV_CHECK(fill_view_figures(conn, user_id, project_id, figures, view));
  if (cache) cache->keep(project_id, CachedFigures{view.version, std::move(figures)});
  return view;
}

Result<ItemFigureBasis> item_figure_basis(Connection& conn, std::int32_t project_id) {
  ItemFigureBasis basis;
  basis.bill_sorts = KV_TRY(live_bill_sorts(conn, project_id));
  basis.baseline = KV_TRY(contract_baseline_sum(conn, project_id));
  return basis;
}

Result<BoqFigures> checked_item_figures(const ItemFigureBasis& basis, std::vector<ItemRow>& items) {
  put_in_view_order(items, basis.bill_sorts);
  BoqFigures figures = KV_TRY(BoqFigures::build(figure_rows(items)));
  KV_TRY(totals_from_sums(figures.sums(), basis.baseline));
  KV_CHECK(check_stored_amounts(figures, nullptr));
  return figures;
}

Result<std::optional<BoqView>> boq_view_of_items(Connection& conn, std::int32_t user_id, std::int32_t project_id,
                                                 std::int32_t version, std::vector<ItemRow> items,
                                                 BoqFigures figures, BoqFigureCache* cache) {
  ReadSnapshot snapshot(conn);
  BoqView view;
  view.project_id = project_id;
  // The same version: nothing touched the project's bills or items since.
  view.version = KV_TRY(project_version(conn, project_id));
  if (view.version != version) return std::optional<BoqView>();
  view.currency = KV_TRY(project_currency(conn, project_id));
  view.items = std::move(items);
  KV_CHECK(fill_view_figures(conn, user_id, project_id, figures, view));
  if (cache) cache->keep(project_id, CachedFigures{view.version, std::move(figures)});
  return std::optional<BoqView>(std::move(view));
}

Result<BoqView> load_boq_workbook_view(Connection& conn, std::int32_t project_id) {
  ReadSnapshot snapshot(conn);
  BoqView view;
  view.project_id = project_id;
  view.version = KV_TRY(project_version(conn, project_id));
  view.currency = KV_TRY(project_currency(conn, project_id));
  view.items = KV_TRY(load_workbook_item_rows(conn, project_id));
  // The figures the workbook shows, worked out as BoqFigures::build does,
  // without the indexes a patch needs.
  std::vector<AmountInput> inputs;
  inputs.reserve(view.items.size());
  for (const ItemRow& item : view.items) inputs.push_back(amount_input(item));
  const AmountTable amounts = KV_TRY(item_amounts(inputs));
  const auto tallies = KV_TRY(bill_tallies(inputs, amounts));
  const LineSums sums = KV_TRY(line_sums(inputs));
  fill_amounts(view.items, amounts);
  view.bills = KV_TRY(load_bill_rows(conn, project_id, tallies));
  auto baseline = KV_TRY(contract_baseline_sum(conn, project_id));
  view.totals = KV_TRY(totals_from_sums(sums, baseline));
  return view;
}

namespace {

// build_boq_patch, with the items that have a text in `texts` (when they
// serve the version read) left unread.
Result<PatchRead> patch_of(Connection& conn, std::int32_t user_id, std::int32_t project_id,
                           const std::vector<std::int32_t>& changed, bool reload, const PatchBasis& basis,
                           const ViewTexts* texts) {
  ReadSnapshot snapshot(conn);
  PatchRead out;
  BoqPatch& patch = out.patch;
  patch.version = KV_TRY(project_version(conn, project_id));
  out.kept = texts && texts->version == patch.version;
  std::optional<std::vector<ItemRow>> changed_rows;
  std::optional<CachedFigures> entry =
      KV_TRY(cached_figures(conn, project_id, patch.version, changed, basis, texts ? nullptr : &changed_rows));
  if (!entry) {
    BoqFigures figures = KV_TRY(BoqFigures::build(KV_TRY(load_item_figures(conn, project_id))));
    entry.emplace(CachedFigures{patch.version, std::move(figures)});
  }
  const BoqFigures& figures = entry->figures;
  Summary summary = KV_TRY(summarise(conn, user_id, project_id, figures));

  const auto set = patch_item_set(
      [&](std::int32_t id) -> const std::optional<std::int32_t>* {
        const FigureRow* row = figures.find(id);
        return row ? &row->in.parent_id : nullptr;
      },
      changed);
  for (std::int32_t id : changed) {
    if (!figures.find(id)) patch.removed.push_back(id);
  }

  std::vector<std::pair<std::uint32_t, std::int32_t>> send;  // view position, id
  for (std::int32_t id : set) {
    if (figures.find(id)) send.emplace_back(figures.position(id), id);
  }
  std::sort(send.begin(), send.end());
  if (!send.empty() && out.kept) {
    // The rows of the items without a kept text are read; of the others, only their resources.
    std::unordered_map<std::int32_t, std::size_t> at;
    std::vector<std::int32_t> to_read;
    at.reserve(send.size());
    patch.items.resize(send.size());
    out.read.assign(send.size(), false);
    for (std::size_t i = 0; i < send.size(); ++i) {
      const std::int32_t id = send[i].second;
      patch.items[i].id = id;
      at.emplace(id, i);
      if (!texts->items.count(id)) {
        out.read[i] = true;
        to_read.push_back(id);
      }
    }
    std::size_t placed = 0;
    if (!to_read.empty()) {
      std::vector<ItemRow> rows = KV_TRY(load_item_rows(conn, project_id, to_read));
      for (ItemRow& row : rows) {
        auto found = at.find(row.id);
        if (found == at.end() || !out.read[found->second]) break;
        patch.items[found->second] = std::move(row);
        ++placed;
      }
    }
    // Rows that do not come as the figures have them are read with all the others.
    out.kept = placed == to_read.size();
    if (out.kept) {
      Statement stmt = KV_TRY(prepare(conn, kSelectResources));
      stmt.bind(1, project_id);
      while (KV_TRY(step(stmt))) {
        auto found = at.find(stmt.column_int32(0));
        if (found != at.end() && !out.read[found->second]) patch.items[found->second].resource_id = stmt.column_int32(1);
      }
    }
  }
  if (!send.empty() && !out.kept) {
    std::vector<std::int32_t> ids;
    ids.reserve(send.size());
    for (const auto& [at, id] : send) ids.push_back(id);
    // The rows read for the figures serve when they are the ones to send.
    const bool read_already =
        changed_rows && changed_rows->size() == ids.size() &&
        std::equal(ids.begin(), ids.end(), changed_rows->begin(),
                   [](std::int32_t id, const ItemRow& row) { return row.id == id; });
    if (read_already) patch.items = std::move(*changed_rows);
    else patch.items = KV_TRY(load_item_rows(conn, project_id, ids));
    out.read.assign(patch.items.size(), true);
  }
  if (!send.empty()) {
    if (patch.items.size() <= kPerItemLinkLimit) KV_CHECK(load_item_links(conn, patch.items));
    else KV_CHECK(load_project_links(conn, project_id, patch.items));
    fill_amounts(patch.items, figures.amounts());
  }
  patch.bills = std::move(summary.bills);
  patch.totals = summary.totals;
  patch.duplicates = figures.duplicates();
  patch.can_undo = summary.flags.can_undo;
  patch.can_redo = summary.flags.can_redo;
  patch.reload = reload;
  if (basis.cache) basis.cache->keep(project_id, std::move(*entry));
  return out;
}

}  // namespace

Result<BoqRefsPatch> build_boq_refs_patch(Connection& conn, std::int32_t user_id, std::int32_t project_id,
                                          std::vector<std::pair<std::int32_t, std::string>> refs,
                                          std::vector<std::pair<std::int32_t, std::int32_t>> sorts,
                                          const PatchBasis& basis) {
  ReadSnapshot snapshot(conn);
  BoqRefsPatch patch;
  patch.version = KV_TRY(project_version(conn, project_id));
  std::optional<CachedFigures> entry;
  if (basis.cache) entry = basis.cache->take(project_id);
  if (entry && entry->version != patch.version) {
    bool carried = false;
    if (basis.changed_from && entry->version == *basis.changed_from && patch.version == *basis.changed_from + 1) {
      // Each item's row as held, with its new BOQ ID and sort.
      std::unordered_map<std::int32_t, std::int32_t> sort_of(sorts.begin(), sorts.end());
      std::vector<FigureRow> rows;
      std::vector<std::int32_t> ids;
      rows.reserve(refs.size());
      ids.reserve(refs.size());
      bool held = true;
      std::size_t sorted = 0;
      for (const auto& [id, ref] : refs) {
        const FigureRow* row = entry->figures.find(id);
        if (!row) {
          held = false;
          break;
        }
        FigureRow& next = rows.emplace_back(*row);
        next.reference = ref;
        if (auto at = sort_of.find(id); at != sort_of.end()) {
          next.sort = at->second;
          ++sorted;
        }
        ids.push_back(id);
      }
      carried = held && sorted == sort_of.size() && carry(conn, entry->figures, rows, ids);
    }
    if (carried) entry->version = patch.version;
    else entry.reset();
  }
  if (!entry) {
    BoqFigures figures = KV_TRY(BoqFigures::build(KV_TRY(load_item_figures(conn, project_id))));
    entry.emplace(CachedFigures{patch.version, std::move(figures)});
  }
  Summary summary = KV_TRY(summarise(conn, user_id, project_id, entry->figures));
  patch.refs = std::move(refs);
  patch.sorts = std::move(sorts);
  patch.bills = std::move(summary.bills);
  patch.totals = summary.totals;
  patch.duplicates = entry->figures.duplicates();
  patch.can_undo = summary.flags.can_undo;
  patch.can_redo = summary.flags.can_redo;
  if (basis.cache) basis.cache->keep(project_id, std::move(*entry));
  return patch;
}

Result<BoqPatch> build_boq_patch(Connection& conn, std::int32_t user_id, std::int32_t project_id,
                                 const std::vector<std::int32_t>& changed, bool reload, const PatchBasis& basis) {
  PatchRead read = KV_TRY(patch_of(conn, user_id, project_id, changed, reload, basis, nullptr));
  return std::move(read.patch);
}

Result<PatchRead> build_boq_patch_for_texts(Connection& conn, std::int32_t user_id, std::int32_t project_id,
                                            const std::vector<std::int32_t>& changed, bool reload,
                                            const PatchBasis& basis, const ViewTexts& texts) {
  return patch_of(conn, user_id, project_id, changed, reload, basis, &texts);
}

}  // namespace kv::boq
