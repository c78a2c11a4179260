#pragma once
// The BOQ change services that commands of this and other families call:
// the cell-edit engine, the write of one edit batch through the project write
// path, and the view reply of a change.
#include <cstdint>
#include <memory>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "auth/session.hpp"
#include "commands/boq/wire.hpp"
#include "domain/boq/records.hpp"
#include "commands/project_write.hpp"
#include "base/result.hpp"
#include "base/command.hpp"
#include "repo/boq/edit_log.hpp"
#include "repo/boq/view.hpp"
#include "repo/boq/figure_cache.hpp"

namespace kv::boq {

// Applies the edits to existing items of the project as one undoable batch
// ("edit" for one edit, "edit_many" for more; its callers write `boq`): an
// empty list ends there without writing or a version bump;
// every item must be a live item of the project ("BOQ item not found.")
// before anything is written; then version guard, edits in order, edit log,
// audit, commit. The first refusal rolls everything back and is answered.
Result<void> apply_cell_edits(Call& call, std::int32_t project_id, std::int32_t version,
                              const std::vector<CellEdit>& edits);

// The same with one more step of the caller's, run in the batch's transaction
// right after its "boq" audit row, so that a rate taken into the bill and what
// the caller records of it commit together or not at all.
using AfterEdits = std::function<Result<void>(Connection&)>;
Result<void> apply_cell_edits(Call& call, std::int32_t project_id, std::int32_t version,
                              const std::vector<CellEdit>& edits, const AfterEdits& after);

// The open workspace's cache of BOQ figures; null when none is open.
std::shared_ptr<BoqFigureCache> figure_cache(Call& call);
// The open workspace's kept BOQ view texts; null when none is open.
std::shared_ptr<BoqViewCache> view_cache(Call& call);

// One BOQ change through the write path: version guard, `change(conn, batch)`
// filling a new batch labelled `label`, the batch into the edit log, its audit
// row, then the caller's `after` step when there is one, commit. Answers the
// new version. The batch is written also when empty.
// A change that leaves amounts or sums that cannot be computed is refused
// before the commit ("... is too large to compute.") and nothing stays.
template <class Change>
Result<std::int32_t> write_boq_batch(Call& call, std::int32_t project_id, std::int32_t version, std::string label,
                                     Change&& change, const AfterEdits& after = {}) {
  auto cache = figure_cache(call);
  bool figures_kept = false;
  auto outcome = KV_TRY(write_project_change(
      call, project_id, version, [&](Connection& conn, std::int32_t) -> Result<ProjectChange> {
        EditBatch batch = new_edit_batch(std::move(label));
        KV_CHECK(std::forward<Change>(change)(conn, batch));
        // The batch holds every item whose row the change wrote; none of them
        // moved a figure when the change kept them all.
        figures_kept = batch.figures_kept && !after;
        // Amounts that could be computed before still can when none of them moved.
        std::vector<std::int32_t> touched;
        if (!batch.figures_kept && !batch.amounts_kept) touched.assign(batch.items.begin(), batch.items.end());
        KV_CHECK(check_boq_amounts(conn, project_id, PatchBasis{cache.get(), version}, touched));
        AuditEvent audit = KV_TRY(record_edit_batch(conn, batch, call.gate->user_id, project_id));
        // A long batch takes a while to free: not while the change holds the write lock.
        call.free_after_answer(std::move(batch));
        if (!after) return ProjectChange{Json(), std::move(audit)};
        audit.user_id = call.gate->user_id;
        audit.project_id = project_id;
        if (auto recorded = record_audit_event(conn, audit); !recorded) return fail(map_db_error(recorded.error()));
        KV_CHECK(after(conn));
        return ProjectChange{Json(), AuditEvent{}, false};
      }));
  // This change alone moved the version by one and wrote no figure: figures
  // kept for the version before serve the new one as they are.
  if (figures_kept && cache) cache->relabel(project_id, version, outcome.version);
  return outcome.version;
}

// The project's BoqView for the caller, as the reply of a change or a load.
// Written as ready JSON text (base/ready_json.hpp) from the item texts kept
// for the project where they serve, so that a reply after a followed change
// writes anew only the items it touched.
Result<Json> view_reply(Call& call, std::int32_t project_id);
// The patch of the `changed` items (see build_boq_patch) as a ready reply.
// With `mended` (the caller's change mended the project's kept view texts
// and kept them at its version), the patch's items are written from those
// texts, which are kept again; otherwise its items are read.
Result<Json> patch_reply(Call& call, std::int32_t project_id, const std::vector<std::int32_t>& changed, bool reload,
                         const PatchBasis& basis, bool mended);
// The same for a project whose live items are exactly `items` with their
// `figures`, as the caller's own change left them at `version` (see
// boq_view_of_items); read in full when the version has moved since. With
// `ahead`, the items as items_ahead wrote them from these rows and figures.
Result<Json> view_reply_of_items(Call& call, std::int32_t project_id, std::int32_t version, std::vector<ItemRow> items,
                                 BoqFigures figures, std::optional<ItemsAhead> ahead = std::nullopt);

// Records, after its commit, a change of the caller's from version `from` to
// `to` that wrote no item rows but those of `items`, so that the next view
// reply may carry the kept item texts forward (see BoqViewCache).
void note_item_change(Call& call, std::int32_t project_id, std::int32_t from, std::int32_t to,
                      const std::vector<std::int32_t>& items);

// The view for readers of other families, whose entries declare `boq` read:
// the view for the caller.
Result<BoqView> load_boq_checked(Call& call, std::int32_t project_id);
// The same for a caller holding its own connection and session (a job); the
// cache may be null.
Result<BoqView> load_boq_checked(Connection& conn, const Session& session, std::int32_t project_id,
                                 BoqFigureCache* cache);

// Creates a bill after the project's last one (its entry writes `bills`): the
// bill checks, then version guard, insert and
// audit in one change. Answers the new bill's id. The body of create_bill,
// and the way the workbook import adds the bills it lacks.
Result<std::int32_t> insert_bill(Call& call, std::int32_t project_id, std::int32_t version, const BillInput& input);

}  // namespace kv::boq
