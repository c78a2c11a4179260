// Cell edits, find and replace, undo and redo.
#include "auth/gate.hpp"

#include "base/ready_json.hpp"
#include "base/type_desc.hpp"
#include "commands/boq/engine.hpp"
#include "commands/boq/family.hpp"
#include "commands/boq/texts_ahead.hpp"
#include "domain/boq/text.hpp"
#include "repo/boq/items.hpp"
#include "repo/boq/undo.hpp"
#include "repo/boq/view.hpp"
#include "repo/project_version.hpp"

namespace kv::boq {

// What a find and replace answers: the cells it changed and the patch of
// their items, as a cell edit answers.
struct ReplaceResult {
  std::int32_t changed = 0;
  Json patch;  // the BoqPatch's reply
};

}  // namespace kv::boq

namespace kv {

template <>
struct Describe<boq::ReplaceResult> {
  using R = boq::ReplaceResult;
  static constexpr std::string_view path = "commands::boq::ReplaceResult";
  static constexpr auto fields =
      std::tuple{Field{"changed", &R::changed}, Field{"patch", &R::patch, {.notation = "BoqPatch"}}};
};

}  // namespace kv

namespace kv::boq {

namespace {

Result<Json> edit_boq_cells(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  const std::vector<CellEdit> edits = read_record_list_arg<CellEdit>(call.args, "edits");
  const std::int32_t version = call.args.integer("version");
  KV_CHECK(apply_cell_edits(call, project_id, version, edits));
  std::vector<std::int32_t> changed;
  changed.reserve(edits.size());
  for (const CellEdit& edit : edits) changed.push_back(edit.item_id);
  // Cell edits change nothing but the cells of their items.
  auto cache = figure_cache(call);
  BoqPatch patch = KV_TRY(build_boq_patch(*call.gate->connection, call.gate->user_id, project_id, changed, false,
                                          PatchBasis{cache.get(), version}));
  return ready_json(patch_bytes(patch));
}

Result<Json> find_replace_boq(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  const FindReplace request = read_record_arg<FindReplace>(call.args, "request");
  const std::int32_t version = call.args.integer("version");
  // The version is read before the items: when it is the caller's, and the
  // version guard finds it so again, nothing changed the items in between.
  const auto stored = project_version(*call.gate->connection, project_id);
  const bool read_at_version = stored && *stored == version;
  const bool known_keys = std::all_of(request.fields.begin(), request.fields.end(),
                                      [](const std::string& field) { return is_find_replace_field(field); });
  // Without a find text or with an unknown key only the rows are counted.
  const bool search = known_keys && !request.find.empty();
  const CellReplacer replacer(request.find, request.replace, request.match_case, request.whole_cell);
  RewrittenTexts texts = KV_TRY(rewrite_item_texts(*call.gate->connection, project_id, request.item_ids,
                                                   search ? request.fields : std::vector<std::string>(),
                                                   [&](std::string_view text) { return replacer(text); }));
  if (!known_keys && texts.rows > 0) return fail(CommandError::invalid("Unknown field."));
  std::vector<CellEdit> edits;
  std::vector<std::int32_t> items;
  edits.reserve(texts.changed.size());
  items.reserve(texts.changed.size());
  for (RewrittenText& text : texts.changed) {
    items.push_back(text.item_id);
    edits.push_back(CellEdit{text.item_id, request.fields[text.key], std::move(text.text)});
  }
  const auto changed = static_cast<std::int32_t>(edits.size());
  bool mended = false;
  if (read_at_version) {
    mended = KV_TRY(apply_cell_edits_to_read_items(call, project_id, version, std::move(edits), &texts.values));
  } else {
    KV_CHECK(apply_cell_edits(call, project_id, version, edits));
  }
  // The patch goes as the ready reply it is, moved rather than copied.
  auto cache = figure_cache(call);
  Json patch = KV_TRY(patch_reply(call, project_id, items, false, PatchBasis{cache.get(), version}, mended));
  return record_json_with(ReplaceResult{.changed = changed}, "patch", std::move(patch));
}

const TypeRegistration kReplaceResultType{described_type<ReplaceResult>()};

Result<Json> undo_boq(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  const bool redo = call.args.flag("redo");
  const std::int32_t version = call.args.integer("version");
  UndoStep step;
  auto cache = figure_cache(call);
  auto views = view_cache(call);
  // The figures the check carried to the state after the step, kept for the
  // patch once the step is committed; not when the step moved other items.
  std::optional<BoqFigures> carried;
  std::unordered_map<std::int32_t, TextCells> texts;
  std::optional<TextsMendedAhead> ahead;  // after `texts`: joined before they go
  const auto outcome = KV_TRY(write_project_change(call, project_id, version,
                              [&](Connection& conn, std::int32_t) -> Result<ProjectChange> {
                                ahead.reset();
                                texts.clear();
                                // The texts the patch will need are mended beside the writes and the commit.
                                const auto mend = [&](std::unordered_map<std::int32_t, TextCells>&& cells) {
                                  texts = std::move(cells);
                                  if (!views || texts.size() < kMendAhead) return;
                                  if (auto lent = views->lend(project_id, version)) {
                                    ahead.emplace(views, project_id, std::move(*lent), texts);
                                  }
                                };
                                step = KV_TRY(undo_batch(conn, project_id, call.gate->user_id, redo, mend));
                                KV_CHECK(check_boq_amounts(conn, project_id,
                                                           PatchBasis{cache.get(), version, &step.refigured},
                                                           step.changed, step.resequenced ? nullptr : &carried));
                                AuditEvent audit;
                                audit.entity = "boq";
                                audit.action = redo ? "redo" : "undo";
                                Json after = Json::object();
                                after["batch"] = step.batch_id;
                                audit.after = std::move(after);
                                return ProjectChange{Json(), std::move(audit)};
                              }));
  // A step that rewrote the sorts of a bill may have moved items outside its batch.
  PatchBasis basis{cache.get(), step.resequenced ? std::nullopt : std::optional(version), &step.refigured};
  // Items of which only text cells changed keep their texts, mended.
  const bool mended = !step.resequenced && ahead && ahead->kept_at(outcome.version, step.rewritten);
  if (!step.resequenced && !mended) note_item_change(call, project_id, version, outcome.version, step.changed);
  if (carried && cache && outcome.version == version + 1) {
    cache->keep(project_id, CachedFigures{outcome.version, std::move(*carried)});
  }
  return patch_reply(call, project_id, step.changed, step.reload, basis, mended);
}

constexpr AccessRule kBoqWrite{"boq", Level::Write, "projectId"};

}  // namespace

void add_cell_commands(CommandList& table) {
  table.push_back(CommandSpec{
      .name = "edit_boq_cells",
      .params = {{"projectId", "i32"}, {"version", "i32"}, {"edits", "list<CellEdit>"}},
      .result = "BoqPatch",
      .body = edit_boq_cells,
      .access = kBoqWrite,
  });
  table.push_back(CommandSpec{
      .name = "find_replace_boq",
      .params = {{"projectId", "i32"}, {"version", "i32"}, {"request", "FindReplace"}},
      .result = "ReplaceResult",
      .body = find_replace_boq,
      .access = kBoqWrite,
  });
  table.push_back(CommandSpec{
      .name = "undo_boq",
      .params = {{"projectId", "i32"}, {"version", "i32"}, {"redo", "bool"}},
      .result = "BoqPatch",
      .body = undo_boq,
      .access = kBoqWrite,
  });
}

}  // namespace kv::boq
