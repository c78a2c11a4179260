#pragma once
// A valued project with two bills and a few items, and schedules, mappings,
// curves and custom roles made straight in the database, for tests of the
// time distribution and the figures read from it.
#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "period_fixture.hpp"

namespace kv::testing {

class ScheduleFiguresTest : public PeriodTest {
 protected:
  void SetUp() override {
    PeriodTest::SetUp();
    project = add_valued_project("P1");
    bill1 = add_bill(project, "1", 1);
    bill2 = add_bill(project, "2", 2);
    // Bill 1: 1000.00 + 200.00 under a heading; bill 2: 500.00.
    heading = add_item(project, bill1, {.ref = "H", .sort = 1, .summary = true, .description = "Heading"});
    item1 = add_item(project, bill1, {.ref = "A1", .qty_s = 100000, .rate_s = 1000000, .parent = heading, .sort = 2,
                                      .description = "Concrete"});
    item2 = add_item(project, bill1, {.ref = "A2", .qty_s = 20000, .rate_s = 1000000, .sort = 3});
    item3 = add_item(project, bill2, {.ref = "B1", .qty_s = 50000, .rate_s = 1000000, .sort = 1});
  }

  // A live schedule row of the project; answers its id.
  std::int32_t add_schedule(std::int32_t in, int version, bool baseline, const std::string& data_date = "2025-06-30",
                            std::int64_t cost_c = 0) {
    return id_of(sql(fmt::format(
        "INSERT INTO schedules (uuid, project_id, source_file, version, is_baseline, data_date, cost_c, imported_at) "
        "VALUES ('{}', {}, 'v{}.xer', {}, {}, '{}', {}, 'now') RETURNING id",
        new_ulid(), in, version, version, baseline ? 1 : 0, data_date, cost_c)));
  }
  // An activity under a WBS id with its cost months ("2025-01=10000 2025-02=5").
  void add_activity(std::int32_t schedule, const std::string& ext, const std::string& wbs,
                    const std::vector<std::pair<std::string, std::int64_t>>& months = {}) {
    sql(fmt::format("INSERT INTO schedule_activities (schedule_id, ext_id, wbs_ext, kind, status) "
                    "VALUES ({}, '{}', '{}', 'TT_Task', 'TK_Active')", schedule, ext, wbs));
    for (const auto& [month, cents] : months) {
      sql(fmt::format("INSERT INTO schedule_cost_months (schedule_id, activity_ext, month, cost_c) "
                      "VALUES ({}, '{}', '{}', {})", schedule, ext, month, cents));
    }
  }
  // The stored mapping by WBS: {"<bill>":["<wbs>",...]}.
  void map_bills(const std::string& map_json) {
    sql(fmt::format("INSERT INTO schedule_mapping (project_id, map_by, map) VALUES ({}, 'wbs', '{}') "
                    "ON CONFLICT (project_id) DO UPDATE SET map = excluded.map", project, map_json));
  }

  // A member of the project with a role of exactly these window accesses.
  std::int32_t role_member(const std::string& name, const std::vector<std::pair<std::string, std::string>>& access,
                           std::int32_t in = 0) {
    const std::int32_t role = id_of(sql(fmt::format(
        "INSERT INTO roles (key, name, is_system, sort) VALUES ('{0}', '{0}', 0, 99) RETURNING id", name)));
    for (const auto& [module, level] : access) {
      sql(fmt::format("INSERT INTO role_modules (role_id, module, access) VALUES ({}, '{}', '{}')", role, module, level));
    }
    const std::int32_t user = add_user(name, {name});
    sql(fmt::format("INSERT INTO project_members (project_id, user_id) VALUES ({}, {})", in ? in : project, user));
    return user;
  }

  static Json bill_target(std::int32_t id) { return Json{{"billId", id}, {"itemId", nullptr}}; }
  static Json item_target(std::int32_t id) { return Json{{"billId", nullptr}, {"itemId", id}}; }

  // The stored rows as "target month pct_s source" lines in id order.
  std::string stored() {
    return sql("SELECT coalesce('b' || bill_id, 'i' || item_id) || ' ' || month || ' ' || pct_s || ' ' || source "
               "FROM time_distribution ORDER BY id");
  }
  std::string curve_of_bill(std::int32_t bill) {
    return sql(fmt::format("SELECT month || '=' || pct_s || ' ' || source FROM time_distribution WHERE bill_id = {} "
                           "ORDER BY month", bill));
  }

  Json shape(const Json& target, const char* shape, const char* from, const char* to) {
    return change("apply_distribution_shape", project,
                  {{"target", target}, {"shape", shape}, {"from", from}, {"to", to}});
  }
  // The `pct` argument: [month, text] pairs.
  static Json pairs(std::initializer_list<std::pair<const char*, const char*>> list) {
    Json out = Json::array();
    for (const auto& [month, text] : list) out.push_back(Json::array({month, text}));
    return out;
  }
  Json set_pct(const Json& target, std::initializer_list<std::pair<const char*, const char*>> list) {
    return change("set_distribution", project, {{"target", target}, {"pct", pairs(list)}});
  }

  std::int32_t project = 0, bill1 = 0, bill2 = 0, heading = 0, item1 = 0, item2 = 0, item3 = 0;
};

}  // namespace kv::testing
