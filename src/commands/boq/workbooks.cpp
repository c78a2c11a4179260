// The BOQ workbook commands: the export (plain or for editing), the import
// preview of a workbook or PDF, and the update import of an edited export.
// Appending rows and the self-check job live in their own files.
#include <algorithm>

#include "auth/gate.hpp"

#include "base/type_desc.hpp"
#include "commands/boq/engine.hpp"
#include "commands/boq/import_wire.hpp"
#include "commands/families.hpp"
#include "commands/boq/workbook_family.hpp"
#include "domain/boq/updates.hpp"
#include "export/boq/workbook.hpp"
#include "import/boq/file.hpp"
#include "import/boq/update_rows.hpp"
#include "import/boq/workbook_reader.hpp"
#include "repo/boq/items.hpp"
#include "repo/boq/paste.hpp"
#include "repo/boq/sql.hpp"
#include "repo/boq/view.hpp"
#include "workspace/output_path.hpp"
#include "repo/projects/project_heading.hpp"

namespace kv {

namespace boq {

// What an update import answers: the cells it changed, the keys it did not
// know and the view after it.
struct UpdateSummary {
  std::int32_t changed_cells = 0;
  std::int32_t unknown_keys = 0;
  BoqView view;
};

}  // namespace boq

template <>
struct Describe<boq::UpdateSummary> {
  using R = boq::UpdateSummary;
  static constexpr std::string_view path = "repo::boq::UpdateSummary";
  static constexpr auto fields = std::tuple{
      Field{"changedCells", &R::changed_cells}, Field{"unknownKeys", &R::unknown_keys}, Field{"view", &R::view}};
};

namespace boq {

namespace {

Result<Json> export_boq_excel(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  const std::filesystem::path path = KV_TRY(check_output_path(call.state, call.args.text("path")));
  const bool for_editing = call.args.flag("forEditing");
  Connection& conn = *call.gate->connection;
  std::string title = KV_TRY(project_title_and_currency(conn, project_id)).title;
  KV_CHECK(export_project_boq_workbook(conn, project_id, title, path, for_editing));
  // The file is written; a failure to log it does not undo that.
  (void)record_export(conn, call.gate->user_id, for_editing ? "boq-editing" : "boq", path.string());
  return Json(nullptr);
}

Result<Json> preview_boq_import(Call& call) {
  const std::string path = call.args.text("path");
  std::string lower = path;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (lower.ends_with(".pdf")) return import_preview_reply(KV_TRY(import::read_boq_file(path)));
  auto preview = import::read_boq_workbook(path);
  if (!preview) return fail(CommandError::invalid(preview.error()));
  Json reply = import_preview_reply(*preview);
  // A long preview's rows take a while to free: after the answer.
  call.free_after_answer(std::move(*preview));
  return reply;
}

Result<Json> import_boq_updates(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  const std::int32_t version = call.args.integer("version");
  // The whole workbook is read before anything is checked against the database.
  auto rows = import::read_update_rows(call.args.text("path"));
  if (!rows) return fail(CommandError::invalid(rows.error()));
  if (rows->empty()) return fail(CommandError::invalid(import::kNoItemKeys));

  Connection& conn = *call.gate->connection;
  std::unordered_map<std::string, std::int32_t> ids;
  for (auto& [id, key] : KV_TRY(item_uuids(conn, project_id))) ids.emplace(std::move(key), id);
  BoqView view = KV_TRY(load_boq_view(conn, call.gate->user_id, project_id, figure_cache(call).get()));
  UpdateMatch match = match_update_rows(*rows, ids, view.items);
  if (!match.edits.empty()) {
    std::vector<CellEdit> edits;
    edits.reserve(match.edits.size());
    for (auto& e : match.edits) edits.push_back(CellEdit{e.item_id, std::move(e.field), std::move(e.value)});
    KV_CHECK(apply_cell_edits(call, project_id, version, edits));
    view = KV_TRY(load_boq_view(conn, call.gate->user_id, project_id, figure_cache(call).get()));
  }
  return record_json(UpdateSummary{.changed_cells = static_cast<std::int32_t>(match.edits.size()),
                                    .unknown_keys = match.unknown_keys,
                                    .view = std::move(view)});
}

const TypeRegistration kUpdateSummaryType{described_type<UpdateSummary>()};

}  // namespace

}  // namespace boq

void add_workbook_commands(CommandList& table) {
  table.push_back(CommandSpec{
      .name = "export_boq_excel",
      .params = {{"projectId", "i32"}, {"path", "string"}, {"forEditing", "bool"}},
      .result = "unit",
      .body = boq::export_boq_excel,
      .access = AccessRule{"boq", Level::Read, "projectId"},
      .doc = " Export the BOQ to Excel with formulas; `for_editing` adds hidden item keys for re-import.",
  });
  table.push_back(CommandSpec{
      .name = "preview_boq_import",
      .params = {{"path", "string"}},
      .result = "ImportPreview",
      .body = boq::preview_boq_import,
  });
  table.push_back(CommandSpec{
      .name = "import_boq_updates",
      .params = {{"projectId", "i32"}, {"version", "i32"}, {"path", "string"}},
      .result = "UpdateSummary",
      .body = boq::import_boq_updates,
      .access = AccessRule{"boq", Level::Write, "projectId"},
  });
  boq::add_row_commands(table);
  add_self_check_command(table);
}

}  // namespace kv
