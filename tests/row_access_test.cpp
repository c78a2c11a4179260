// Every command whose entry names a row by its id, or a project: the
// dispatcher checks the window and membership of the row's project (or the
// project) before the body runs, and a row that is not there is answered by
// the body as before.
#include <gtest/gtest.h>

#include <set>

#include "auth/module_catalogue.hpp"
#include "base/clock.hpp"
#include "commands/reports/catalogue.hpp"
#include "base/ulid.hpp"
#include "repo/row_project.hpp"
#include "support/project_fixture.hpp"

namespace kv::testing {
namespace {

// A value of the parameter's kind that the dispatcher's type checks pass.
Json plain_value(const Param& p) {
  switch (p.type) {
    case ParamType::Int: return p.key == "version" ? 0 : 1;
    case ParamType::Text: return p.one_of.empty() ? "" : std::string(p.one_of.front());
    case ParamType::Bool: return false;
    case ParamType::Array: return Json::array();
    case ParamType::Object:
    case ParamType::Any: return Json::object();
  }
  return Json::object();
}

// The arguments of a call that passes the dispatcher's type checks: the row
// argument names `row_id`, every other required argument has a plain value of
// its kind (the body may still refuse it).
Json args_for(const CommandSpec& entry, std::int32_t row_id) {
  Json args = Json::object();
  for (const Param& p : entry.params) {
    if (p.key == entry.access->row_arg) {
      args[std::string(p.key)] = row_id;
      continue;
    }
    if (p.optional) continue;
    args[std::string(p.key)] = plain_value(p);
  }
  return args;
}

// The arguments of a call that passes the dispatcher's type checks, with the
// project argument naming `project_id` (a list of it for a list); a report's
// key names a report, so that its rule has a window to check.
Json project_args_for(const CommandSpec& entry, std::int32_t project_id) {
  Json args = Json::object();
  for (const Param& p : entry.params) {
    if (p.key == entry.access->project_arg) {
      args[std::string(p.key)] = p.type == ParamType::Array ? Json::array({project_id}) : Json(project_id);
      continue;
    }
    if (p.optional) continue;
    args[std::string(p.key)] = plain_value(p);
  }
  if (entry.access->window_of) args["key"] = std::string(report_catalogue().front().key);
  return args;
}

class RowAccessTest : public ProjectTest {
 protected:
  // A live row of `table` that its lookup places in a project, with that project.
  std::optional<std::pair<std::int32_t, std::int32_t>> placed_row(std::string_view table) {
    auto conn = workspace_connection(state);
    EXPECT_TRUE(conn);
    auto stmt = (*conn)->prepare_uncached("SELECT id FROM " + std::string(table) + " ORDER BY id");
    EXPECT_TRUE(stmt);
    std::vector<std::int32_t> ids;
    while (true) {
      auto row = stmt->step();
      if (!row || !*row) break;
      ids.push_back(stmt->column_int32(0));
    }
    for (std::int32_t id : ids) {
      auto project = find_row_project(**conn, table, id);
      EXPECT_TRUE(project) << table;
      if (project && *project) return std::pair{id, **project};
    }
    return std::nullopt;
  }
};

TEST_F(RowAccessTest, EveryRowRuleRefusesOutsidersLetsMembersPassAndLeavesMissingRowsToTheBody) {
  ok("add_demo_projects");
  // The rows the demo projects do not hold, in their first project.
  const std::string project = sql("SELECT MIN(id) FROM projects");
  const std::string now = "'" + now_rfc3339() + "'";
  auto uuid = [] { return "'" + new_ulid() + "'"; };
  sql("INSERT INTO milestones (uuid, project_id, no, created_at, updated_at) VALUES (" + uuid() + ", " + project +
      ", 'M1', " + now + ", " + now + ")");
  sql("INSERT INTO eng_stages (uuid, project_id, name, created_at, updated_at) VALUES (" + uuid() + ", " + project +
      ", 'Design', " + now + ", " + now + ")");
  sql("INSERT INTO eng_deliverables (uuid, stage_id, name, created_at, updated_at) SELECT " + uuid() +
      ", MIN(id), 'Drawings', " + now + ", " + now + " FROM eng_stages");
  sql("INSERT INTO sc_payments (uuid, subcontract_id, type, date, amount_c, created_at) SELECT " + uuid() +
      ", MIN(id), 'advance', '2026-01-31', 100, " + now + " FROM subcontracts WHERE deleted_at IS NULL");
  sql("INSERT INTO schedules (uuid, project_id, source_file, imported_at) VALUES (" + uuid() + ", " + project +
      ", 'plan.xer', " + now + ")");
  sql("INSERT INTO issues (uuid, project_id, key, kind, title, created_at, updated_at) VALUES (" + uuid() + ", " +
      project + ", 'k1', 'check', 'An issue', " + now + ", " + now + ")");
  sql("INSERT INTO audit_runs (project_id, cutoff, created_at) VALUES (" + project + ", '2026-01-31', " + now + ")");
  // Definitions of the project (a workspace one is checked by its window alone).
  // (a few of each, as a member's call may delete the one it was given).
  for (const char* code : {"Z1", "Z2", "Z3"}) {
    sql("INSERT INTO code_types (uuid, project_id, name, created_at, updated_at) VALUES (" + uuid() + ", " + project +
        ", 'Zone " + code + "', " + now + ", " + now + ")");
    sql("INSERT INTO code_values (uuid, type_id, code, created_at, updated_at) SELECT " + uuid() + ", MAX(id), '" +
        code + "', " + now + ", " + now + " FROM code_types");
  }
  sql("INSERT INTO udfs (uuid, project_id, name, type, created_at, updated_at) VALUES (" + uuid() + ", " + project +
      ", 'Note', 'text', " + now + ", " + now + ")");
  sql("INSERT INTO resources (uuid, project_id, name, created_at, updated_at) VALUES (" + uuid() + ", " + project +
      ", 'Crew', " + now + ", " + now + ")");

  std::vector<const CommandSpec*> ruled;
  for (const CommandSpec& entry : command_table()) {
    if (entry.access && !entry.access->row_arg.empty()) ruled.push_back(&entry);
  }
  ASSERT_GE(ruled.size(), 40u);

  // Write on every window, and no project of its own.
  sql("INSERT INTO roles (key, name, is_system) VALUES ('every_window', 'Every window', 0)");
  for (const ModuleDef& module : modules()) {
    sql("INSERT INTO role_modules (role_id, module, access) SELECT id, '" + std::string(module.key) +
        "', 'write' FROM roles WHERE key = 'every_window'");
  }
  const std::int32_t outsider = add_user("outsider", {"every_window"});

  for (const CommandSpec* entry : ruled) {
    SCOPED_TRACE(std::string(entry->name));
    const AccessRule& rule = *entry->access;
    ASSERT_TRUE(knows_row_table(rule.row_table)) << rule.row_table;
    auto param = std::find_if(entry->params.begin(), entry->params.end(),
                              [&](const Param& p) { return p.key == rule.row_arg; });
    ASSERT_NE(param, entry->params.end()) << rule.row_arg;
    EXPECT_EQ(param->type, ParamType::Int);

    auto placed = placed_row(rule.row_table);
    ASSERT_TRUE(placed) << "no row of " << rule.row_table;
    const auto [row_id, project_id] = *placed;

    // A row that is not there: the body's own answer, as the body gives it alone.
    sign_in(outsider);
    CommandList body_alone = {*entry};
    body_alone.front().access.reset();
    const Reply alone = Dispatcher(state, body_alone).call(entry->name, args_for(*entry, 999999));
    const Reply missing = call(entry->name, args_for(*entry, 999999));
    EXPECT_EQ(missing.status, alone.status);
    EXPECT_EQ(missing.value, alone.value);

    // Not a member of the row's project: refused before the body.
    const Reply refused = call(entry->name, args_for(*entry, row_id));
    EXPECT_EQ(refused.status, Reply::Status::Error);
    EXPECT_EQ(refused.value, error_of("forbidden", "You are not a member of this project."));

    // A member passes the check (the body may still refuse the plain arguments).
    sql("INSERT INTO project_members (project_id, user_id) VALUES (" + std::to_string(project_id) + ", " +
        std::to_string(outsider) + ")");
    const Reply passed = call(entry->name, args_for(*entry, row_id));
    EXPECT_FALSE(passed.status == Reply::Status::Error && passed.value.value("kind", "") == "forbidden")
        << passed.value.dump();
    sql("DELETE FROM project_members WHERE user_id = " + std::to_string(outsider));
  }
}

TEST_F(RowAccessTest, EveryProjectRuleRefusesOutsidersBeforeTheBodyAndWritesNothing) {
  ok("add_demo_projects");
  const std::int32_t project_id = std::stoi(sql("SELECT MIN(id) FROM projects WHERE deleted_at IS NULL"));

  std::vector<const CommandSpec*> ruled;
  for (const CommandSpec& entry : command_table()) {
    if (entry.gate == Gate::Session && entry.access && !entry.access->project_arg.empty()) ruled.push_back(&entry);
  }
  ASSERT_GE(ruled.size(), 100u);

  // Write on every window, and no project of its own.
  sql("INSERT INTO roles (key, name, is_system) VALUES ('every_window', 'Every window', 0)");
  for (const ModuleDef& module : modules()) {
    sql("INSERT INTO role_modules (role_id, module, access) SELECT id, '" + std::string(module.key) +
        "', 'write' FROM roles WHERE key = 'every_window'");
  }
  const std::int32_t outsider = add_user("outsider", {"every_window"});
  auto written = [&] {
    return sql("SELECT (SELECT COUNT(*) FROM audit_events), (SELECT SUM(version) FROM projects), "
               "(SELECT COUNT(*) FROM projects)");
  };
  const std::string before = written();

  sign_in(outsider);
  for (const CommandSpec* entry : ruled) {
    SCOPED_TRACE(std::string(entry->name));
    const Reply refused = call(entry->name, project_args_for(*entry, project_id));
    EXPECT_EQ(refused.status, Reply::Status::Error);
    EXPECT_EQ(refused.value, error_of("forbidden", "You are not a member of this project.")) << refused.value.dump();
  }
  EXPECT_EQ(written(), before);

  // A row named inside a record argument: its project is checked the same way.
  sign_in(admin_id);
  const std::string now = "'" + now_rfc3339() + "'";
  sql("INSERT INTO eng_stages (uuid, project_id, name, created_at, updated_at) VALUES ('" + new_ulid() + "', " +
      std::to_string(project_id) + ", 'Design', " + now + ", " + now + ")");
  const std::int32_t stage = std::stoi(sql("SELECT MAX(id) FROM eng_stages"));
  std::size_t in_records = 0;
  for (const CommandSpec& entry : command_table()) {
    if (!entry.access || entry.access->record_arg.empty()) continue;
    SCOPED_TRACE(std::string(entry.name));
    ++in_records;
    ASSERT_TRUE(knows_row_table(entry.access->row_table)) << entry.access->row_table;
    Json args = Json::object();
    for (const Param& p : entry.params) {
      if (p.key == entry.access->record_arg) {
        args[std::string(p.key)] = Json{{std::string(entry.access->record_field), stage}};
      } else if (!p.optional) {
        args[std::string(p.key)] = p.type == ParamType::Int ? Json(0) : Json::object();
      }
    }
    sign_in(outsider);
    EXPECT_EQ(call(entry.name, args).value, error_of("forbidden", "You are not a member of this project."));
    sign_in(admin_id);
    EXPECT_EQ(written(), before);
  }
  EXPECT_GE(in_records, 1u);
}

}  // namespace
}  // namespace kv::testing
