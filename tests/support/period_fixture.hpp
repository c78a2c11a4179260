/*
 * Test setup is written with direct SQL, while the actions under test go through call() or ok() to
 * the commands. Writes on an existing application funnel through on_period, which looks up the
 * project and its version again for each call, so a test can chain writes without carrying a
 * version along. period_ok adds the check for success on top; a test that expects a refusal uses
 * start or on_period and reads the Reply itself.
 */
#pragma once
// Payment applications through the dispatcher: a project with its terms rows
// made straight in the database, and short forms of the period commands.
#include <fmt/format.h>

#include <string>

#include "boq_fixture.hpp"

namespace kv::testing {

class PeriodTest : public BoqTest {
 protected:
  // A live project with its contracts and project_settings rows (table defaults).
  std::int32_t add_valued_project(const std::string& code = "P1") {
    std::int32_t project = add_project(code);
    // Both rows must exist before settings() or contract() is used: those are plain UPDATEs, which
    // change nothing and raise no error when no row matches.
    sql(fmt::format("INSERT INTO contracts (project_id) VALUES ({})", project));
    sql(fmt::format("INSERT INTO project_settings (project_id) VALUES ({})", project));
    return project;
  }

  // SET clause of project_settings, e.g. "retention_pct_s = 100000".
  void settings(std::int32_t project, const std::string& set) {
    // The clause goes into the statement as it is, so text values need their own SQL quotes.
    sql(fmt::format("UPDATE project_settings SET {} WHERE project_id = {}", set, project));
  }
  void contract(std::int32_t project, const std::string& set) {
    sql(fmt::format("UPDATE contracts SET {} WHERE project_id = {}", set, project));
  }

  std::int32_t project_of(std::int32_t period) {
    return std::stoi(sql(fmt::format("SELECT project_id FROM periods WHERE id = {}", period)));
  }

  Reply start(std::int32_t project, const Json& cutoff) {
    return call("start_next_period", {{"projectId", project}, {"version", version(project)}, {"cutoff", cutoff}});
  }
  // The new period's id, or 0 after a failure: EXPECT_EQ does not stop the test, so later calls
  // still run with that 0.
  std::int32_t started(std::int32_t project, const Json& cutoff) {
    Reply r = start(project, cutoff);
    EXPECT_EQ(r.status, Reply::Status::Ok) << r.value.dump();
    return r.status == Reply::Status::Ok ? r.value.get<std::int32_t>() : 0;
  }

  // A command on an application with periodId and its project's current version.
  Reply on_period(std::string_view name, std::int32_t period, Json args = Json::object()) {
    // These two keys replace whatever the caller put in args, so a stale version has to be sent
    // through call() directly.
    args["periodId"] = period;
    args["version"] = version(project_of(period));
    return call(name, args);
  }
  Json period_ok(std::string_view name, std::int32_t period, Json args = Json::object()) {
    Reply r = on_period(name, period, std::move(args));
    EXPECT_EQ(r.status, Reply::Status::Ok) << name << ": " << r.value.dump();
    return r.value;
  }

  // The field name becomes a key: edit(7, "a", "b", "2.5") gives {"itemId": 7, "which": "a", "b":
  // "2.5"}, with the value kept as text.
  static Json edit(std::int32_t item, const char* which, const char* field, const char* value) {
    return Json{{"itemId", item}, {"which", which}, {field, value}};
  }
  Json quantities(std::int32_t period, const Json& edits) {
    return period_ok("set_period_quantities", period, {{"edits", edits}});
  }
  // Without a date, "on" is still sent, as JSON null.
  Json transition(std::int32_t period, const char* action, const Json& on = nullptr) {
    return period_ok("transition_period", period, {{"action", action}, {"on", on}});
  }
  Json values(std::int32_t period, const Json& v) { return period_ok("set_period_values", period, {{"values", v}}); }
  Json pay(std::int32_t period, const char* date, const char* amount) {
    return period_ok("add_payment", period, {{"date", date}, {"amount", amount}, {"reference", ""}});
  }
  Json detail(std::int32_t period) { return ok("get_period", {{"periodId", period}}); }
  Json periods(std::int32_t project) { return ok("list_periods", {{"projectId", project}}); }

  static Json error_of(std::string_view kind, std::string_view message) {
    return Json{{"kind", kind}, {"message", message}};
  }
};

}  // namespace kv::testing
