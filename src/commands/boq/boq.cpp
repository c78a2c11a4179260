// The `boq` command family: loading the view, and the cell-edit engine that
// cell edits, find and replace and other families' rate adoptions share.
#include "auth/gate.hpp"
#include "base/ready_json.hpp"
#include "commands/boq/engine.hpp"
#include "commands/boq/family.hpp"
#include "commands/boq/texts_ahead.hpp"
#include "commands/families.hpp"
#include "repo/boq/cell_edits.hpp"
#include "repo/boq/items.hpp"
#include "repo/boq/view.hpp"
#include "repo/change/variations.hpp"
#include "repo/app_state.hpp"
#include "repo/open_workspace.hpp"

namespace kv {

namespace boq {

// Null when no workspace is open, so callers must test or pass on the null. The shared pointer
// keeps the cache alive for as long as the caller holds it, even if the workspace is closed
// meanwhile.
std::shared_ptr<BoqFigureCache> figure_cache(Call& call) {
  auto workspace = call.state.workspace_snapshot();
  return workspace ? workspace->boq_figures : nullptr;
}

std::shared_ptr<BoqViewCache> view_cache(Call& call) {
  auto workspace = call.state.workspace_snapshot();
  return workspace ? workspace->boq_views : nullptr;
}

// Tells the kept view texts which items differ between the two versions. Without a workspace there
// is nothing to tell, and the call does nothing.
void note_item_change(Call& call, std::int32_t project_id, std::int32_t from, std::int32_t to,
                      const std::vector<std::int32_t>& items) {
  if (auto views = view_cache(call)) views->note_change(project_id, from, to, items);
}

Result<Json> view_reply(Call& call, std::int32_t project_id) {
  auto cache = figure_cache(call);
  auto views = view_cache(call);
  // Without a view cache the view is turned into JSON in one go, and no texts are kept for later.
  if (!views) {
    BoqView view = KV_TRY(load_boq_view(*call.gate->connection, call.gate->user_id, project_id, cache.get()));
    return record_json(view);
  }
  ViewRead read = KV_TRY(
      load_boq_view_for_texts(*call.gate->connection, call.gate->user_id, project_id, cache.get(), *views));
  Json reply = ready_json(view_bytes(read.view, read.read, read.kept, read.texts));
  // Must follow view_bytes, which still works on `read.kept`; after the move it is empty.
  views->keep(project_id, std::move(read.kept));
  return reply;
}

// Two ways to the same patch. With `mended` set and texts kept for the project, the kept texts
// help build the bytes; otherwise the patch is built and written from scratch.
Result<Json> patch_reply(Call& call, std::int32_t project_id, const std::vector<std::int32_t>& changed, bool reload,
                         const PatchBasis& basis, bool mended) {
  auto views = mended ? view_cache(call) : nullptr;
  // The texts are taken out of the cache and owned here until they are put back below. A failed
  // read returns before that, so texts that may be half updated are not kept.
  if (std::optional<ViewTexts> kept = views ? views->take(project_id) : std::nullopt) {
    PatchRead read = KV_TRY(build_boq_patch_for_texts(*call.gate->connection, call.gate->user_id, project_id, changed,
                                                      reload, basis, *kept));
    // The read could not use the kept texts, so they are dropped here and the patch is written
    // without them.
    if (!read.kept) return ready_json(patch_bytes(read.patch));
    Json reply = ready_json(patch_bytes(read.patch, read.read, *kept));
    views->keep(project_id, std::move(*kept));
    return reply;
  }
  BoqPatch patch = KV_TRY(
      build_boq_patch(*call.gate->connection, call.gate->user_id, project_id, changed, reload, basis));
  return ready_json(patch_bytes(patch));
}

// Builds the reply from items and figures the caller already holds, which saves reading them
// again. Both are moved in and are spent afterwards, even when the answer falls back to
// view_reply.
Result<Json> view_reply_of_items(Call& call, std::int32_t project_id, std::int32_t version, std::vector<ItemRow> items,
                                 BoqFigures figures, std::optional<ItemsAhead> ahead) {
  auto cache = figure_cache(call);
  auto views = view_cache(call);
  std::optional<BoqView> view = KV_TRY(boq_view_of_items(*call.gate->connection, call.gate->user_id, project_id, version,
                                                         std::move(items), std::move(figures), cache.get()));
  // No view could be made from the given items at this version, so the whole view is read afresh.
  if (!view) return view_reply(call, project_id);
  if (!views) return record_json(*view);
  ViewTexts kept;
  kept.version = view->version;
  // With no work done ahead, every item is flagged as read: a view of three items passes {true,
  // true, true}.
  Json reply = ready_json(ahead ? view_bytes(*view, std::move(*ahead), kept)
                                : view_bytes(*view, std::vector<bool>(view->items.size(), true), kept));
  views->keep(project_id, std::move(kept));
  // The view goes to the call to be released later. This must come after the reply's bytes are
  // made, as they are written from it.
  call.free_after_answer(std::move(*view));
  return reply;
}

Result<BoqView> load_boq_checked(Call& call, std::int32_t project_id) {
  auto cache = figure_cache(call);
  return load_boq_view(*call.gate->connection, call.gate->user_id, project_id, cache.get());
}

Result<BoqView> load_boq_checked(Connection& conn, const Session& session, std::int32_t project_id,
                                 BoqFigureCache* cache) {
  return load_boq_view(conn, session.user_id, project_id, cache);
}

Result<void> apply_cell_edits(Call& call, std::int32_t project_id, std::int32_t version,
                              const std::vector<CellEdit>& edits) {
  return apply_cell_edits(call, project_id, version, edits, AfterEdits());
}

namespace {

// Answers whether the project's kept view texts were mended to the change.
Result<bool> write_cell_edits(Call& call, std::int32_t project_id, std::int32_t version,
                              std::vector<CellChange> changes, const AfterEdits& after, bool check_items,
                              ItemStateValues* read = nullptr) {
  // No changes means no batch at all, so the version is neither checked nor advanced.
  if (changes.empty()) return false;
  Connection& conn = *call.gate->connection;
  std::vector<std::int32_t> ids;
  ids.reserve(changes.size());
  // An item edited in two cells appears twice in this list.
  for (const CellChange& change : changes) ids.push_back(change.item_id);
  if (check_items) KV_CHECK(item_project(conn, project_id, ids));
  // The figures of an approved variation's items stay as approved.
  std::vector<std::int32_t> figures;
  for (const CellChange& change : changes) {
    // Only quantity and rate edits are collected, so a change to a description alone passes the
    // approval check with an empty list.
    if (change.field == "qty" || change.field == "rate") figures.push_back(change.item_id);
  }
  KV_CHECK(change::refuse_approved_items(conn, figures));
  std::unordered_map<std::int32_t, TextCells> texts;
  // With a caller's own step to run, the cache is left out from the start, as its result could not
  // be followed.
  auto views = after ? nullptr : view_cache(call);
  std::optional<TextsMendedAhead> ahead;  // after `texts`: joined before they go
  // The batch is named by the number of changes and not of items: two cells of one item already
  // make it "edit_many".
  const std::int32_t written = KV_TRY(write_boq_batch(
      call, project_id, version, changes.size() == 1 ? "edit" : "edit_many",
      [&](Connection& c, EditBatch& batch) -> Result<void> {
        // Each run of this lambda starts from nothing. The work ahead is dropped first because it
        // was given `texts`, which must not be cleared while it is still in use.
        ahead.reset();
        texts.clear();
        KV_CHECK(write_cell_changes(c, project_id, batch, changes, &texts, read));
        // The texts the reply will need are mended beside the history and the commit.
        if (views && texts.size() >= kMendAhead) {
          // The texts are borrowed at the version before the change. If none are held for it,
          // nothing is mended ahead and the plain path at the end applies.
          if (auto lent = views->lend(project_id, version)) ahead.emplace(views, project_id, std::move(*lent), texts);
        }
        return ok();
      },
      after));
  // The caller's own step may write other items; then the change is not followed.
  if (after) return false;
  // Items of which only text cells changed keep their texts, mended.
  std::erase_if(ids, [&](std::int32_t id) { return texts.count(id) > 0; });
  // True means the mended texts now stand at the written version, so the change must not be noted
  // a second time. Otherwise it is noted below, with the cells handed over.
  if (ahead && ahead->kept_at(written, ids)) return true;
  if (views) views->note_change(project_id, version, written, ids, std::move(texts));
  return false;
}

}  // namespace

// The edits are copied, as the caller keeps its list. Whether texts were mended is of no use here
// and is dropped.
Result<void> apply_cell_edits(Call& call, std::int32_t project_id, std::int32_t version,
                              const std::vector<CellEdit>& edits, const AfterEdits& after) {
  std::vector<CellChange> changes;
  changes.reserve(edits.size());
  for (const CellEdit& edit : edits) changes.push_back(CellChange{edit.item_id, edit.field, edit.value});
  KV_TRY(write_cell_edits(call, project_id, version, std::move(changes), after, true));
  return ok();
}

// Skips the check that the items belong to the project, so the caller must already have read them
// from it. The refusal for approved variations still applies. The result can serve as `mended` for
// patch_reply.
Result<bool> apply_cell_edits_to_read_items(Call& call, std::int32_t project_id, std::int32_t version,
                                            std::vector<CellEdit> edits, ItemStateValues* read) {
  std::vector<CellChange> changes;
  changes.reserve(edits.size());
  for (CellEdit& edit : edits) {
    changes.push_back(CellChange{edit.item_id, std::move(edit.field), std::move(edit.value)});
  }
  return write_cell_edits(call, project_id, version, std::move(changes), AfterEdits(), false, read);
}

namespace {

Result<Json> load_boq(Call& call) { return view_reply(call, call.args.integer("projectId")); }

// The windows that pick or show BOQ items without being the BOQ's own: each
// reads the same view under its own read access, so a profile given the
// window and not the BOQ still sees the items it records against.
struct ViewReader {
  std::string_view command;
  std::string_view window;
};
// Each entry becomes a command of its own in add_boq_commands, with the same body as `load_boq`
// and read access to its window.
constexpr ViewReader kViewReaders[] = {
    {"load_boq_for_measurement", "measurement"},
    {"load_boq_for_attendance", "attendance"},
    {"load_boq_for_expenses", "expenses"},
    {"load_boq_for_subcontractors", "subcontractors"},
    {"load_boq_for_variations", "variations"},
    {"load_boq_for_milestone_payments", "milestone_payments"},
    {"load_boq_for_time_distribution", "time_distribution"},
    {"load_boq_for_quotations", "quotations"},
    {"load_boq_for_rate_analysis", "rate_analysis"},
    {"load_boq_for_boq_pricing", "boq_pricing"},
    {"load_boq_for_schedule_import", "schedule_import"},
};

}  // namespace

}  // namespace boq

void add_boq_commands(CommandList& table) {
  table.push_back(CommandSpec{
      .name = "load_boq",
      .params = {{"projectId", "i32"}},
      .result = "BoqView",
      .body = boq::load_boq,
      .access = AccessRule{"boq", Level::Read, "projectId"},
  });
  // The access rule is the one real difference between these commands, so a new window needs just
  // a line in the table.
  for (const boq::ViewReader& reader : boq::kViewReaders) {
    table.push_back(CommandSpec{
        .name = reader.command,
        .params = {{"projectId", "i32"}},
        .result = "BoqView",
        .body = boq::load_boq,
        .access = AccessRule{reader.window, Level::Read, "projectId"},
        .doc = " The BOQ view as `load_boq` answers it, read under the access of the window its name ends with.",
    });
  }
  boq::add_bill_commands(table);
  boq::add_structure_commands(table);
  boq::add_cell_commands(table);
}

}  // namespace kv
