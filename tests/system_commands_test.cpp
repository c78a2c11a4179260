/*
 * Calls commands that work without a signed-in session through a Dispatcher: application info, the
 * module list, the hand-over of an opened file and the diagnostics export. Each fixture test has
 * its own AppState, which it prepares directly by queuing a file or setting log_dir before the
 * call. Exported archives are read back with libzip, so names, order and content are checked from
 * outside the exporter. Plain tests cover the module catalogue's lookups and the choice of files
 * passed as arguments.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <zip.h>

#include "auth/module_catalogue.hpp"
#include "repo/app_state.hpp"
#include "lib/dispatcher.hpp"
#include "lib/startup.hpp"
#include "support/temp_dir.hpp"

namespace kv {
namespace {

// The dispatcher is built from state, so state must stay declared before it: members are
// constructed in the order of their declaration.
struct SystemCommands : ::testing::Test {
  AppState state;
  Dispatcher dispatcher{state, command_table()};
  Reply call(std::string_view name, Json args = Json::object()) { return dispatcher.call(name, args); }
};

TEST_F(SystemCommands, AppInfoAndCatalogueNeedNoSession) {
  Reply info = call("app_info");
  ASSERT_EQ(info.status, Reply::Status::Ok);
  EXPECT_EQ(info.value["version"], "0.5.0");
  EXPECT_FALSE(info.value["sqliteVersion"].get<std::string>().empty());

  Reply modules = call("list_modules");
  ASSERT_EQ(modules.status, Reply::Status::Ok);
  const Json& cat = modules.value;
  // These totals belong together with the counts by stage and the fixed indexes below; a module
  // added to the catalogue changes several of them.
  ASSERT_EQ(cat["stages"].size(), 8u);
  ASSERT_EQ(cat["modules"].size(), 41u);
  // Comparing the text also fixes the key order: stages come before modules, which sorted keys
  // would turn round.
  EXPECT_EQ(cat.dump().substr(0, 60), R"({"stages":[{"no":1,"title":"Set up"},{"no":2,"title":"Pre-co)");
  // The x delimiter is needed because "Projects (EPS)" contains a bracket followed by a quote,
  // which would end a plain raw string.
  const std::string first_window =
      R"x({"key":"projects","title":"Projects (EPS)","stage":1,"alias":"PROJ","available":true,"needsProject":false})x";
  EXPECT_EQ(cat["modules"][0].dump(), first_window);
  EXPECT_EQ(cat["modules"][29]["title"], "CVR \u2013 cost & value");

  // Stages run from 1 to 8, so slot 0 stays unused and the comparison starts at slot 1. The
  // expected counts add up to the 41 modules.
  int per_stage[9] = {};
  int without_project = 0;
  for (const auto& m : cat["modules"]) {
    per_stage[m["stage"].get<int>()]++;
    if (!m["needsProject"].get<bool>()) ++without_project;
    EXPECT_TRUE(m["available"].get<bool>());
  }
  EXPECT_EQ(std::vector<int>(per_stage + 1, per_stage + 9), (std::vector<int>{4, 4, 5, 3, 9, 3, 8, 5}));
  EXPECT_EQ(without_project, 10);
}

// Keys and access texts match exactly, with no trimming or change of case. An unknown key has
// stage 0, which no real stage uses. parse_access answers nullopt for a text it does not know,
// whereas access_from_stored falls back to no access.
TEST(ModuleCatalogue, WindowKeysAndAccessTexts) {
  EXPECT_TRUE(is_window_key("boq"));
  for (const char* k : {"BOQ", "boq ", "Boq", ""}) EXPECT_FALSE(is_window_key(k)) << k;
  EXPECT_EQ(stage_of("users"), 8);
  EXPECT_EQ(stage_of("nope"), 0);
  EXPECT_EQ(parse_access("read"), Access::Read);
  EXPECT_EQ(parse_access("Read"), std::nullopt);
  EXPECT_EQ(access_from_stored("admin"), Access::None);
  EXPECT_EQ(access_from_stored("write"), Access::Write);
}

// There is one slot, not a queue: the second put replaces the first file, and taking it empties
// the slot, so the next call answers null.
TEST_F(SystemCommands, TakeOpenedFileHandsOverOnceAndKeepsTheNewest) {
  state.put_opened_file("/a/first.kvx");
  state.put_opened_file("/a/second.kvx");
  EXPECT_EQ(call("take_opened_file").value, Json("/a/second.kvx"));
  EXPECT_EQ(call("take_opened_file").value, Json(nullptr));
}

// Lists entry names in archive order and copies versions.json out when the caller passes a string
// for it. An archive that does not open gives an empty list, which callers see as a mismatch.
std::vector<std::string> zip_entries(const std::filesystem::path& path, std::string* versions_json) {
  std::vector<std::string> names;
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (!z) return names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    names.emplace_back(zip_get_name(z, i, 0));
    if (names.back() == "versions.json" && versions_json) {
      zip_stat_t st;
      zip_stat_index(z, i, 0, &st);
      std::string buf(st.size, '\0');
      zip_file_t* f = zip_fopen_index(z, i, 0);
      zip_fread(f, buf.data(), buf.size());
      zip_fclose(f);
      *versions_json = buf;
    }
  }
  zip_close(z);
  return names;
}

TEST_F(SystemCommands, DiagnosticsHoldVersionsAndOnlyLogFiles) {
  test::TempDir dir;
  state.log_dir = dir / "logs";
  // Creates the log folder itself as well as a directory whose name ends in .log, which must not
  // be taken for a log file.
  std::filesystem::create_directories(state.log_dir / "old.log");
  for (const char* name : {"Korvata.log", "Korvata_2026-01-01.log", "Korvata.log.1", "notes.txt"}) {
    std::ofstream(state.log_dir / name) << "line\n";
  }
  auto out = dir / "diag.zip";
  Reply r = call("export_diagnostics", {{"path", out.string()}});
  ASSERT_EQ(r.status, Reply::Status::Ok) << r.value.dump();

  std::string versions;
  auto names = zip_entries(out, &versions);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names[0], "versions.json");
  // Only versions.json has a fixed place. The log files are sorted here because a directory
  // listing has no guaranteed order.
  std::sort(names.begin() + 1, names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"versions.json", "logs/Korvata.log", "logs/Korvata_2026-01-01.log"}));

  Json v = Json::parse(versions);
  std::vector<std::string> keys;
  for (auto& [k, _] : v.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"app", "arch", "created", "os", "schema_supported", "schema_workspace",
                                            "sqlite"}));
  // No workspace is open in this state, so there is no schema version to report.
  EXPECT_EQ(v["schema_workspace"], Json(nullptr));
  EXPECT_EQ(v["schema_supported"], 25);
  EXPECT_NE(versions.find("\n  \"app\": \"0.5.0\""), std::string::npos);  // two-space indentation
}

// A missing log folder is not an error; the export still succeeds with versions.json alone.
TEST_F(SystemCommands, DiagnosticsWithoutLogFolderHoldVersionsOnly) {
  test::TempDir dir;
  state.log_dir = dir / "missing";
  auto out = dir / "diag.zip";
  ASSERT_EQ(call("export_diagnostics", {{"path", out.string()}}).status, Reply::Status::Ok);
  EXPECT_EQ(zip_entries(out, nullptr), std::vector<std::string>{"versions.json"});
}

// The parent folder does not exist, so the archive cannot be created, and the failure is reported
// under the kind "database".
TEST_F(SystemCommands, DiagnosticsToAnUnwritablePathFailsAsDatabase) {
  Reply r = call("export_diagnostics", {{"path", "/nonexistent-folder/x/diag.zip"}});
  ASSERT_EQ(r.status, Reply::Status::Error);
  EXPECT_EQ(r.value["kind"], "database");
}

TEST(HandoverFiles, ExtensionsAnyCaseAndOnlyRegularFiles) {
  test::TempDir dir;
  for (const char* name : {"PROJECT.KVX", "Site.KvxDb", "Site.kvxdb.bak", "notes.txt"}) std::ofstream(dir / name) << "x";
  // A directory with a matching extension must still be rejected.
  std::filesystem::create_directories(dir / "folder.kvxdb");
  struct Case {
    std::string path;
    bool recognised;
  };
  const Case cases[] = {
      {(dir / "PROJECT.KVX").string(), true},    {(dir / "Site.KvxDb").string(), true},
      {(dir / "Site.kvxdb.bak").string(), false}, {(dir / "notes.txt").string(), false},
      {(dir / "folder.kvxdb").string(), false},   {(dir / "missing.kvx").string(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_handover_file(c.path), c.recognised) << c.path;

  // The arguments come back filtered, sorted and without repeats: Site.KvxDb is passed first and
  // last but appears once, after PROJECT.KVX.
  auto kept = handover_arguments({(dir / "Site.KvxDb").string(), (dir / "PROJECT.KVX").string(),
                                  (dir / "notes.txt").string(), (dir / "Site.KvxDb").string()});
  EXPECT_EQ(kept, (std::vector<std::string>{(dir / "PROJECT.KVX").string(), (dir / "Site.KvxDb").string()}));
}

}  // namespace
}  // namespace kv
