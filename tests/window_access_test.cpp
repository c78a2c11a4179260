// Every window of the module catalogue has the access rows that let its roles
// open it, in a new workspace and in one made before the window was.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "auth/module_catalogue.hpp"
#include "auth/window_grants.hpp"
#include "base/version.hpp"
#include "workspace_fixture.hpp"

namespace kv::testing {
namespace {

constexpr std::string_view kWhere =
    "give the system roles their access in its row of the module catalogue (`granted`, auth/module_catalogue.cpp)";

std::set<std::string> lines_of(const std::string& text) {
  std::set<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.insert(line);
  }
  return out;
}

TEST_F(WorkspaceTest, EveryWindowHasAccessRowsInNewWorkspacesAndInOlderOnes) {
  struct Case {
    const char* made;
    int version;  // 0: created now
  };
  const Case cases[] = {{"a new workspace", 0},
                        {"a workspace made at the first schema", 2},
                        {"a workspace made at the schema before this one", kSchemaSupported - 1}};
  for (const Case& c : cases) {
    fs::path path = file(std::string("w") + std::to_string(c.version) + ".kvxdb");
    if (c.version == 0) {
      create(path);
    } else {
      make_file_at_version(path, c.version);
      Reply opened = call("open_workspace", {{"path", path.string()}});
      ASSERT_EQ(opened.status, Reply::Status::Ok) << opened.value.dump();
    }
    close_workspace_file(state);
    const std::set<std::string> opened_by_admin = lines_of(query_file(
        path, "SELECT m.module FROM role_modules m JOIN roles r ON r.id = m.role_id WHERE r.key = 'admin'"));
    for (const ModuleDef& w : modules()) {
      EXPECT_TRUE(opened_by_admin.count(std::string(w.key)))
          << "window " << w.key << " has no role-access rows in " << c.made << ": " << kWhere;
    }
  }
}

// The seed is what the first workspaces began with, and a workspace made then
// never reads it again: a window added later carries its access in its row.
TEST_F(WorkspaceTest, TheSeedGivesTheFirstWindowsAndEveryLaterWindowCarriesItsOwnAccess) {
  fs::path path = file("first.kvxdb");
  make_file_at_version(path, 2);
  const std::set<std::string> seeded = lines_of(query_file(path, "SELECT DISTINCT module FROM role_modules"));
  const std::set<std::string> roles = lines_of(query_file(path, "SELECT key FROM roles WHERE is_system = 1"));
  EXPECT_EQ(seeded.size(), 41u) << "the seed stays as the first workspaces had it; a later window: " << kWhere;
  for (const ModuleDef& w : modules()) {
    std::string problem;
    std::vector<WindowGrant> grants = window_grants(w, &problem);
    EXPECT_EQ(problem, "") << "window " << w.key;
    if (seeded.count(std::string(w.key))) {
      EXPECT_TRUE(w.granted.empty()) << "window " << w.key << " has its access from the seed";
      continue;
    }
    EXPECT_FALSE(grants.empty()) << "window " << w.key << " has no role-access rows in a workspace made before it: "
                                 << kWhere;
    bool admin = false;
    for (const WindowGrant& g : grants) {
      EXPECT_TRUE(roles.count(std::string(g.role))) << "window " << w.key << ": `" << g.role << "` is no system role";
      admin = admin || g.role == "admin";
    }
    EXPECT_TRUE(admin) << "window " << w.key << " gives the Administrator no access";
  }
}

TEST_F(WorkspaceTest, ALaterWindowIsGivenItsAccessOnceInAWorkspacesLife) {
  // A file as the migrations leave it, before any opening gives it the catalogue's own later windows.
  fs::path path = file("later.kvxdb");
  make_file_at_version(path, kSchemaSupported);
  Connection conn = raw_connection(path);
  const std::string before = query(conn, "SELECT count(*) FROM role_modules");
  const char* kRows =
      "SELECT group_concat(r.key || ':' || m.access, ' ') FROM (SELECT * FROM role_modules WHERE module = 'later' "
      "ORDER BY role_id) m JOIN roles r ON r.id = m.role_id";
  ModuleDef windows[] = {{"boq", "BOQ workspace", 3, "BOQ", true, true},
                         {"later", "Later", 8, "LATER", true, false, "admin:write cost:read nobody:write"}};

  ASSERT_TRUE(grant_later_windows(conn, windows));
  EXPECT_EQ(query(conn, kRows), "admin:write cost:read");
  EXPECT_EQ(query(conn, "SELECT value FROM app_meta WHERE key = 'granted_windows'"), "later");

  // An administrator's later change, shutting it to every role included, stays.
  ASSERT_TRUE(conn.exec("UPDATE role_modules SET access = 'read' WHERE module = 'later' AND role_id = 1"));
  ASSERT_TRUE(grant_later_windows(conn, windows));
  EXPECT_EQ(query(conn, kRows), "admin:read cost:read");
  ASSERT_TRUE(conn.exec("DELETE FROM role_modules WHERE module = 'later'"));
  ASSERT_TRUE(grant_later_windows(conn, windows));
  EXPECT_EQ(query(conn, kRows), "NULL");

  // A further window is given its own; a row already there keeps its level.
  ASSERT_TRUE(conn.exec("INSERT INTO role_modules (role_id, module, access) VALUES (1, 'later', 'read')"));
  windows[1] = {"later", "Later", 8, "LATER", true, false, "admin:write site:write"};
  ModuleDef more[] = {windows[0], windows[1], {"other", "Other", 8, "OTHER", true, false, "admin:write"}};
  ASSERT_TRUE(grant_later_windows(conn, more));
  EXPECT_EQ(query(conn, kRows), "admin:read");
  EXPECT_EQ(query(conn, "SELECT value FROM app_meta WHERE key = 'granted_windows'"), "later,other");
  EXPECT_EQ(query(conn, "SELECT count(*) FROM role_modules"), std::to_string(std::stoi(before) + 2));
}

}  // namespace
}  // namespace kv::testing
