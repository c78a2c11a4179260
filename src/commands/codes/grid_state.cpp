// The `grid_state` family: saved grid layouts and saved rule filters. Neither
// is a change to a project: no version, no audit row. A shared layout reaches
// everyone on its project, so creating, saving over or deleting one needs
// write access to the BOQ; personal layouts and saved filters need only
// read access and a session respectively.
#include "auth/gate.hpp"

#include "base/type_desc.hpp"
#include "commands/families.hpp"
#include "domain/text_fields.hpp"
#include "repo/codes/grid_state.hpp"

namespace kv {

namespace {

Result<Json> list_layouts_command(Call& call) {
  Json out = Json::array();
  for (const LayoutRow& l : KV_TRY(list_layouts(*call.gate->connection, call.gate->user_id,
                                                call.args.integer("projectId"), call.args.text("window")))) {
    out.push_back(record_json(l));
  }
  return out;
}

const TypeRegistration kLayoutType{described_type<LayoutRow>()};
const TypeRegistration kSavedFilterType{described_type<FilterRow>()};

// A shared layout is the project's: writing or deleting one needs write
// access to the BOQ, whose grid it lays out, checked with the entry's rule. A
// new layout is shared as its arguments ask; one saved over or deleted as it
// is stored, so the arguments cannot pass a shared layout off as personal. A
// layout the user cannot reach needs nothing more: the body answers it.
constexpr AccessRule::Also kSharedLayoutWindows[] = {{"boq", Level::Write}};

std::span<const AccessRule::Also> shared_layout_windows(bool shared) {
  if (shared) return kSharedLayoutWindows;
  return {};
}

Result<std::span<const AccessRule::Also>> saved_layout_windows(const Args& args, Connection& conn,
                                                                std::int32_t user_id) {
  // A malformed record is the body's to refuse, as it reads it.
  const std::optional<LayoutRow> in = decode_record<LayoutRow>(args.value("layout"));
  if (!in || !in->id) return shared_layout_windows(in && in->shared);
  const auto stored = KV_TRY(reachable_layout_shared(conn, user_id, args.integer("projectId"), *in->id));
  return shared_layout_windows(stored.value_or(false));
}

Result<std::span<const AccessRule::Also>> deleted_layout_windows(const Args& args, Connection& conn,
                                                                  std::int32_t user_id) {
  const auto stored =
      KV_TRY(reachable_layout_shared(conn, user_id, args.integer("projectId"), args.integer("id")));
  return shared_layout_windows(stored.value_or(false));
}

Result<Json> save_layout_command(Call& call) {
  Connection& conn = *call.gate->connection;
  const std::int32_t project_id = call.args.integer("projectId");
  const LayoutRow in = read_record_arg<LayoutRow>(call.args, "layout");
  for (const std::string* text : {&in.columns, &in.sort, &in.filters}) {
    if (!KV_TRY(is_json_text(conn, *text))) return fail(CommandError::invalid("Invalid layout."));
  }
  const std::string name = KV_TRY(required_name(in.name, "Layout name"));
  LayoutRow row = in;
  row.name = name;
  if (in.id) {
    KV_CHECK(update_layout(conn, call.gate->user_id, project_id, row));
    return Json(*in.id);
  }
  return Json(KV_TRY(insert_layout(conn, call.gate->user_id, project_id, row)));
}

Result<Json> delete_layout_command(Call& call) {
  Connection& conn = *call.gate->connection;
  const std::int32_t project_id = call.args.integer("projectId");
  const std::int32_t id = call.args.integer("id");
  KV_CHECK(delete_layout(conn, call.gate->user_id, project_id, id));
  return Json(nullptr);
}

Result<Json> list_filters_command(Call& call) {
  Json out = Json::array();
  for (const FilterRow& f : KV_TRY(list_filters(*call.gate->connection, call.gate->user_id))) {
    out.push_back(record_json(f));
  }
  return out;
}

Result<Json> save_filter_command(Call& call) {
  Connection& conn = *call.gate->connection;
  const FilterRow in = read_record_arg<FilterRow>(call.args, "filter");
  if (!KV_TRY(is_rule_filter_text(conn, in.rules))) return fail(CommandError::invalid("Invalid filter."));
  const std::string name = KV_TRY(required_name(in.name, "Filter name"));
  if (in.id) {
    KV_CHECK(update_filter(conn, call.gate->user_id, *in.id, name, in.rules));
    return Json(*in.id);
  }
  return Json(KV_TRY(insert_filter(conn, call.gate->user_id, name, in.rules)));
}

Result<Json> delete_filter_command(Call& call) {
  KV_CHECK(delete_filter(*call.gate->connection, call.gate->user_id, call.args.integer("id")));
  return Json(nullptr);
}

constexpr AccessRule kBoqRead{"boq", Level::Read, "projectId"};

constexpr AccessRule shared_layout_rule(decltype(AccessRule::also_of_row) windows) {
  AccessRule rule = kBoqRead;
  rule.also_of_row = windows;
  return rule;
}

}  // namespace

void add_grid_state_commands(CommandList& t) {
  t.push_back({.name = "list_layouts", .params = {{"projectId", "i32"}, {"window", "string"}},
               .result = "list<Layout>",
               .body = list_layouts_command, .access = kBoqRead});
  t.push_back({.name = "save_layout", .params = {{"projectId", "i32"}, {"layout", "Layout"}},
               .result = "i32",
               .body = save_layout_command, .access = shared_layout_rule(saved_layout_windows)});
  t.push_back({.name = "delete_layout", .params = {{"projectId", "i32"}, {"id", "i32"}},
               .result = "unit",
               .body = delete_layout_command, .access = shared_layout_rule(deleted_layout_windows)});
  t.push_back({.name = "list_filters", .params = {}, .result = "list<SavedFilter>", .body = list_filters_command});
  t.push_back({.name = "save_filter", .params = {{"filter", "SavedFilter"}}, .result = "i32", .body = save_filter_command});
  t.push_back({.name = "delete_filter", .params = {{"id", "i32"}}, .result = "unit", .body = delete_filter_command,
               .access = workspace_level()});
}

}  // namespace kv
