#pragma once
// Command tests on projects: a valid ProjectInput to start from, and short
// forms of the calls that most tests make.
#include <string>

#include "command_fixture.hpp"

namespace kv::testing {

class ProjectTest : public CommandTest {
 protected:
  // The id of the seeded top-level node "Enterprise".
  std::int32_t root_node() { return std::stoi(sql("SELECT id FROM eps_nodes WHERE name = 'Enterprise'")); }

  // A valid input under the root node; `changes` overrides its keys.
  Json input(const std::string& code, const Json& changes = Json::object()) {
    Json in = {{"epsNodeId", root_node()}, {"code", code}, {"name", code + " tower"}, {"client", "Client Co"},
               {"consultant", ""}, {"contractor", ""}, {"currency", "SAR"}, {"status", "active"},
               {"contractType", "remeasured"}, {"start", nullptr}, {"completion", nullptr}};
    for (const auto& [key, value] : changes.items()) in[key] = value;
    return in;
  }

  // Creates a project as the signed-in user; its summary.
  Json create_project(const std::string& code, const Json& changes = Json::object()) {
    return ok("create_project", {{"input", input(code, changes)}});
  }

  Json tree() { return ok("get_eps_tree"); }

  // The codes of the projects the signed-in user sees, joined by ",".
  std::string visible_codes() {
    std::string out;
    Json projects = tree()["projects"];
    for (const auto& p : projects) out += (out.empty() ? "" : ",") + p["code"].get<std::string>();
    return out;
  }

  static Json error_of(std::string_view kind, std::string_view message) {
    return Json{{"kind", kind}, {"message", message}};
  }
};

}  // namespace kv::testing
