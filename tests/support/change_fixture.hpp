#pragma once
// Projects with a contract, bills of a chosen kind and payment applications
// made straight in the database, for the change-management command tests.
#include <fmt/format.h>

#include <string>

#include "boq_fixture.hpp"

namespace kv::testing {

class ChangeTest : public BoqTest {
 protected:
  // A project with its contract (type as given) and settings rows.
  std::int32_t add_contract_project(const std::string& code = "P1", const std::string& type = "remeasured") {
    std::int32_t id = add_project(code);
    sql(fmt::format("INSERT INTO contracts (project_id, type) VALUES ({}, '{}')", id, type));
    sql(fmt::format("INSERT INTO project_settings (project_id) VALUES ({})", id));
    return id;
  }

  std::int32_t add_bill_of(std::int32_t project, const std::string& no, const std::string& name,
                           const std::string& kind = "measured", std::int32_t sort = 0) {
    std::int32_t id = add_bill(project, no, sort);
    sql(fmt::format("UPDATE bills SET name = '{}', kind = '{}' WHERE id = {}", name, kind, id));
    return id;
  }

  // A payment application; `deleted` stamps it deleted.
  std::int32_t add_period(std::int32_t project, int no, const std::string& status, const std::string& cutoff,
                          bool deleted = false) {
    return id_of(sql(fmt::format(
        "INSERT INTO periods (uuid, project_id, no, cutoff, status, created_at, updated_at, deleted_at) "
        "VALUES ('{}', {}, {}, '{}', '{}', 'now', 'now', {}) RETURNING id",
        new_ulid(), project, no, cutoff, status, deleted ? "'now'" : "NULL")));
  }

  void set_period_qty(std::int32_t period, std::int32_t item, std::int64_t sub_s, std::int64_t appr_s) {
    sql(fmt::format("INSERT INTO period_quantities (period_id, boq_item_id, sub_qty_s, appr_qty_s) "
                    "VALUES ({}, {}, {}, {})",
                    period, item, sub_s, appr_s));
  }

  // A project change through `name` with the project's current version; the
  // command names its project by another argument, so only `version` is added.
  Json write(std::string_view name, std::int32_t project, Json args) {
    args["version"] = version(project);
    return ok(name, args);
  }
  Json write_error(std::string_view name, std::int32_t project, Json args) {
    args["version"] = version(project);
    return error(name, args);
  }
};

}  // namespace kv::testing
