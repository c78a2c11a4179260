#pragma once
// A fresh folder per test, an AppState pointing into it, and small readers of
// workspace files that bypass the code under test.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "repo/app_state.hpp"
#include "lib/dispatcher.hpp"
#include "support/declared_types.hpp"
#include "workspace/workspace.hpp"
#include "repo/db.hpp"
#include "repo/migrations.hpp"

namespace kv::testing {

namespace fs = std::filesystem;

class TempFolder {
 public:
  TempFolder() {
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("korvata-test-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_text(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A connection of its own (no pool, no pragmas).
inline Connection raw_connection(const fs::path& path) {
  auto conn = Connection::open(path);
  EXPECT_TRUE(conn) << conn.error().message;
  return std::move(*conn);
}

// Every row of the query, columns joined by "|", rows by "\n"; NULL reads "NULL".
inline std::string query(Connection& conn, std::string_view sql) {
  auto stmt = conn.prepare_uncached(sql);
  if (!stmt) return "error: " + stmt.error().message;
  std::string out;
  while (true) {
    auto row = stmt->step();
    if (!row) return "error: " + row.error().message;
    if (!*row) break;
    if (!out.empty()) out += "\n";
    int n = sqlite3_column_count(stmt->handle());
    for (int i = 0; i < n; ++i) {
      if (i) out += "|";
      out += stmt->is_null(i) ? "NULL" : stmt->column_text(i);
    }
  }
  return out;
}

inline std::string query_file(const fs::path& path, std::string_view sql) {
  Connection conn = raw_connection(path);
  return query(conn, sql);
}

// A workspace file at an older schema: the first `version` migrations (and the
// seed once 0002 is among them), as an older build would have left it.
inline void make_file_at_version(const fs::path& path, int version) {
  Connection conn = raw_connection(path);
  auto done = run_migrations(conn, 0, version);
  ASSERT_TRUE(done) << done.error();
}

class WorkspaceTest : public ::testing::Test {
 protected:
  WorkspaceTest() {
    state.config_dir = tmp.path() / "config";
    state.default_workspace_path = tmp.path() / "Default.kvxdb";
  }
  ~WorkspaceTest() override { close_workspace_file(state); }

  fs::path file(std::string_view name) const { return tmp.path() / name; }

  Reply call(std::string_view name, const Json& args = Json::object()) {
    Reply r = Dispatcher(state, command_table()).call(name, args);
    kv::testing::expect_declared_types(name, args, r);
    return r;
  }

  // Creates and opens a workspace through the command; fails the test otherwise.
  Json create(const fs::path& path, std::string_view name = "Acme") {
    Reply r = call("create_workspace", {{"path", path.string()}, {"name", name}, {"country", "SA"}, {"currency", "SAR"}});
    EXPECT_EQ(r.status, Reply::Status::Ok) << r.value.dump();
    return r.value;
  }

  bool is_open() const { return state.workspace_snapshot() != nullptr; }

  TempFolder tmp;
  AppState state;
};

}  // namespace kv::testing
