#pragma once
// A signed-in workspace with a project and a few BOQ items, and short forms of
// the site-record calls that most tests make.
#include <fmt/format.h>

#include <string>

#include "boq_fixture.hpp"

namespace kv::testing {

class SiteTest : public BoqTest {
 protected:
  void SetUp() override {
    BoqTest::SetUp();
    project = add_project("P1");
    other = add_project("P2");
    bill = add_bill(project, "1");
    item = add_item(project, bill, {.ref = "A1", .sort = 1});
    item2 = add_item(project, bill, {.ref = "a2", .sort = 2});
    foreign_item = add_item(other, add_bill(other, "1"), {.ref = "A1", .sort = 1});
  }

  // A valid request; `changes` overrides its keys.
  static Json ir(const Json& changes = Json::object()) {
    Json in = {{"no", "IR-001"},      {"itemId", nullptr}, {"location", "Block A"},  {"qty", "10"},
               {"status", "submitted"}, {"date", "2024-03-05"}, {"approvedDate", nullptr}, {"remarks", ""}};
    for (const auto& [key, value] : changes.items()) in[key] = value;
    return in;
  }

  // A valid sheet of `item_id` with the given lines.
  static Json sheet(std::int32_t item_id, const Json& dims = Json::array(), const Json& changes = Json::object()) {
    Json in = {{"no", "MS-001"}, {"itemId", item_id},  {"location", ""}, {"dims", dims},
               {"qty", "0"},     {"status", "draft"}, {"date", "2024-03-05"}};
    for (const auto& [key, value] : changes.items()) in[key] = value;
    return in;
  }

  // A dimension line; unnamed fields blank.
  static Json line(const Json& fields) {
    Json d = {{"desc", ""}, {"n", ""}, {"l", ""}, {"w", ""}, {"h", ""}, {"factor", ""}};
    for (const auto& [key, value] : fields.items()) d[key] = value;
    return d;
  }

  std::int32_t save(std::string_view command, std::string_view key, const Json& record, std::int32_t in = 0) {
    Json id = change(command, in ? in : project, {{std::string(key), record}});
    return id.is_number() ? id.get<std::int32_t>() : 0;
  }
  // The message of a save that must fail.
  std::string save_error(std::string_view command, std::string_view key, const Json& record, std::int32_t in = 0) {
    return change_error(command, in ? in : project, {{std::string(key), record}})["message"].get<std::string>();
  }

  std::string last_audit() {
    return sql("SELECT entity || '|' || coalesce(entity_id, 'NULL') || '|' || action || '|' || "
               "coalesce(after, 'NULL') FROM audit_events ORDER BY id DESC LIMIT 1");
  }

  std::int32_t project = 0, other = 0, bill = 0, item = 0, item2 = 0, foreign_item = 0;
};

}  // namespace kv::testing
