#pragma once
// The BOQ view of a project and the patch that answers cell edits and undo.
// Both compute amounts, bills, totals, duplicates and the undo state with the
// same pieces, so a patch and a view read at one moment agree on all of them.
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "domain/boq/records.hpp"
#include "base/result.hpp"
#include "repo/boq/figure_cache.hpp"
#include "repo/boq/view_cache.hpp"
#include "repo/db.hpp"

namespace kv::boq {

// The whole view for `user_id` (who only decides canUndo and canRedo). No
// access check of its own. A missing or deleted project is notFound "Project
// not found."; a fixed number of statements whatever the size of the BOQ, read
// in one snapshot. With a cache, the figures read are kept there.
Result<BoqView> load_boq_view(Connection& conn, std::int32_t user_id, std::int32_t project_id,
                              BoqFigureCache* cache = nullptr);

// The figures of a project whose live items are exactly `items` (as the
// caller wrote them in its own transaction, without amounts, codes or UDF
// values), which are put in view order; refused as check_boq_amounts refuses.
// In two steps: what it reads of the project (its bills' order and its
// contract's baseline), then the figures worked out from that alone, without
// the connection (on any thread).
struct ItemFigureBasis {
  std::unordered_map<std::int32_t, std::int32_t> bill_sorts;
  std::optional<Decimal> baseline;
};
Result<ItemFigureBasis> item_figure_basis(Connection& conn, std::int32_t project_id);
Result<BoqFigures> checked_item_figures(const ItemFigureBasis& basis, std::vector<ItemRow>& items);
// The view of such a project from those items and their figures, when its
// version is still `version`, the one the caller's commit made; none when
// the version moved (the caller then loads the view). The rest as load_boq_view.
Result<std::optional<BoqView>> boq_view_of_items(Connection& conn, std::int32_t user_id, std::int32_t project_id,
                                                 std::int32_t version, std::vector<ItemRow> items,
                                                 BoqFigures figures, BoqFigureCache* cache = nullptr);

// The view for a reply written from kept item texts, in one snapshot. Takes
// the project's texts out of `texts` when they serve the current version
// (answered in `kept`, to be kept again by the caller once the reply is
// written); then `view` holds every live item in view order, but where
// `read[i]` is false only its id, amount, resource, codes and UDF values are
// filled: its kept text holds the rest, mended by its cells in `texts` (of
// the items recorded changes wrote nothing else of). Without usable texts every row
// is read and `kept` holds no items. Fails as load_boq_view.
struct ViewRead {
  BoqView view;
  std::vector<bool> read;
  ViewTexts kept;
  std::unordered_map<std::int32_t, TextCells> texts;
};
Result<ViewRead> load_boq_view_for_texts(Connection& conn, std::int32_t user_id, std::int32_t project_id,
                                         BoqFigureCache* figures, BoqViewCache& texts);

// The view as the workbook export needs it, in one snapshot: version,
// currency, bills, totals and the items of load_workbook_item_rows with their
// amounts. Codes, UDF values, the other item fields, duplicates and the undo
// flags are left empty.
Result<BoqView> load_boq_workbook_view(Connection& conn, std::int32_t project_id);

// Where a patch may take its figures from: the cache, and the version before
// the caller's own change when that change touched nothing but the columns of
// the changed items (no other item moved), so that the cached figures of that
// version are carried forward by re-reading the changed items alone.
// `refigured`, when given, names the changed items whose figures the change
// may have touched: only those are re-read (none when it is empty, as for an
// undo of a text replacement), by the patch and by check_boq_amounts.
struct PatchBasis {
  BoqFigureCache* cache = nullptr;
  std::optional<std::int32_t> changed_from;
  const std::vector<std::int32_t>* refigured = nullptr;
};

// The patch for the changed item ids (repeats and no-longer-live ids allowed):
// the live ones and their ancestors as full items in view order, the others
// in `removed` in the given order, and all bills, totals, duplicates and undo
// flags over the whole project, read in one snapshot. The texts of items
// outside the set are not read; with usable cached figures, nor are their figures.
Result<BoqPatch> build_boq_patch(Connection& conn, std::int32_t user_id, std::int32_t project_id,
                                 const std::vector<std::int32_t>& changed, bool reload, const PatchBasis& basis = {});

// The same patch for a reply written from kept item texts: when `texts`
// serve the version read (`kept`), each item of the patch with a kept text
// has only its id, amount, resource, codes and UDF values filled (`read[i]`
// false), its text holding the rest; without, every item is read.
struct PatchRead {
  BoqPatch patch;
  std::vector<bool> read;
  bool kept = false;
};
Result<PatchRead> build_boq_patch_for_texts(Connection& conn, std::int32_t user_id, std::int32_t project_id,
                                            const std::vector<std::int32_t>& changed, bool reload,
                                            const PatchBasis& basis, const ViewTexts& texts);

// The answer of a change from basis.changed_from that wrote nothing but the
// BOQ IDs `refs` and the sorts `sorts` (of items among those of `refs`): the
// cached figures of that version are carried forward by those values alone,
// without reading an item; without them the figures are read in full. Bills,
// totals, duplicates and undo flags as build_boq_patch gives them.
Result<BoqRefsPatch> build_boq_refs_patch(Connection& conn, std::int32_t user_id, std::int32_t project_id,
                                          std::vector<std::pair<std::int32_t, std::string>> refs,
                                          std::vector<std::pair<std::int32_t, std::int32_t>> sorts,
                                          const PatchBasis& basis);

// Refuses a state of the project's items whose amounts, bill amounts or
// totals cannot be computed, with the message the view would fail with, and
// one that could not be stored where it is issued: an item's amount or the
// contract sum past the amount's range (a baseline keeps them), or an item's
// value in an application, its quantity there at the item's rate, past it
// (its certificate keeps it), invalid "{figure} beyond ±{largest} is too
// large to compute.". Run inside a change before its commit, so that no
// change the view cannot show, or a certificate or baseline could not keep, stays.
// With cached figures of the version before the change (basis.changed_from)
// and `changed` naming every item whose figures the change touched, only those
// items are read: the figures are carried forward for the check and carried
// back after it, so the cache still holds the version before the change.
// With `carried`, the figures carried forward are handed there instead (the
// cache then holds none): the caller keeps them under the version its commit
// made, and only when no item outside `changed` moved.
Result<void> check_boq_amounts(Connection& conn, std::int32_t project_id, const PatchBasis& basis = {},
                               const std::vector<std::int32_t>& changed = {},
                               std::optional<BoqFigures>* carried = nullptr);

// The sum of the project's live contract baseline over its non-summary,
// non-variation rows; nullopt when no such baseline row exists.
Result<std::optional<Decimal>> contract_baseline_sum(Connection& conn, std::int32_t project_id);

}  // namespace kv::boq
