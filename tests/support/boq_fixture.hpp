#pragma once
// A signed-in workspace with projects, bills and BOQ items made straight in
// the database, for tests that drive the BOQ commands through the dispatcher.
#include <fmt/format.h>

#include <optional>
#include <string>

#include "command_fixture.hpp"

namespace kv::testing {

struct ItemSeed {
  std::string ref;
  std::int64_t qty_s = 0;
  std::int64_t rate_s = 0;
  std::optional<std::int32_t> parent;
  std::int32_t sort = 0;
  bool summary = false;
  std::string description = "Item";
  std::optional<std::int32_t> variation;
};

class BoqTest : public CommandTest {
 protected:
  // A live project under the EPS root; answers its id.
  std::int32_t add_project(const std::string& code = "P1") {
    return id_of(sql(fmt::format(
        "INSERT INTO projects (uuid, eps_node_id, code, name, created_at, updated_at) "
        "SELECT '{}', id, '{}', 'Project {}', 'now', 'now' FROM eps_nodes WHERE parent_id IS NULL RETURNING id",
        new_ulid(), code, code)));
  }

  std::int32_t add_bill(std::int32_t project, const std::string& no, std::int32_t sort = 0) {
    return id_of(sql(fmt::format(
        "INSERT INTO bills (uuid, project_id, no, name, sort, created_at, updated_at) "
        "VALUES ('{}', {}, '{}', 'Bill {}', {}, 'now', 'now') RETURNING id",
        new_ulid(), project, no, no, sort)));
  }

  std::int32_t add_item(std::int32_t project, std::int32_t bill, const ItemSeed& s) {
    return id_of(sql(fmt::format(
        "INSERT INTO boq_items (uuid, project_id, bill_id, parent_id, ref, description, qty_s, rate_s, sort, "
        "is_summary, variation_id, created_at, updated_at) VALUES ('{}', {}, {}, {}, '{}', '{}', {}, {}, {}, {}, {}, "
        "'now', 'now') RETURNING id",
        new_ulid(), project, bill, s.parent ? std::to_string(*s.parent) : "NULL", s.ref, s.description, s.qty_s,
        s.rate_s, s.sort, s.summary ? 1 : 0, s.variation ? std::to_string(*s.variation) : "NULL")));
  }

  std::int32_t version(std::int32_t project) {
    return std::stoi(sql(fmt::format("SELECT version FROM projects WHERE id = {}", project)));
  }

  // A non-admin user with the estimator role (boq and bills write), a member
  // of the project.
  std::int32_t add_member(const std::string& username, std::int32_t project) {
    std::int32_t id = add_user(username, {"estimator"});
    sql(fmt::format("INSERT INTO project_members (project_id, user_id) VALUES ({}, {})", project, id));
    return id;
  }

  Json view(std::int32_t project) { return ok("load_boq", {{"projectId", project}}); }

  Json edit(std::int32_t project, const Json& edits) {
    return ok("edit_boq_cells", {{"projectId", project}, {"version", version(project)}, {"edits", edits}});
  }
  Json edit_error(std::int32_t project, const Json& edits) {
    return error("edit_boq_cells", {{"projectId", project}, {"version", version(project)}, {"edits", edits}});
  }
  Json undo(std::int32_t project, bool redo = false) {
    return ok("undo_boq", {{"projectId", project}, {"version", version(project)}, {"redo", redo}});
  }

  // A command with projectId and the current version added to its arguments.
  Json change(std::string_view name, std::int32_t project, Json args) {
    args["projectId"] = project;
    args["version"] = version(project);
    return ok(name, args);
  }
  Json change_error(std::string_view name, std::int32_t project, Json args) {
    args["projectId"] = project;
    args["version"] = version(project);
    return error(name, args);
  }

  // The item object of a view or patch by id; null when absent.
  static Json item_in(const Json& reply, std::int32_t id) {
    for (const Json& item : reply["items"])
      if (item["id"] == id) return item;
    return Json();
  }

  static std::int32_t id_of(const std::string& text) {
    EXPECT_FALSE(text.empty() || text.starts_with("error")) << text;
    return text.empty() || text.starts_with("error") ? 0 : std::stoi(text);
  }
};

}  // namespace kv::testing
