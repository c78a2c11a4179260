// Project files (.kvx): the dump and its file, the header, refusals of damaged
// files, the import as a new project, the row copier's rules, the merge and
// the copy of a project, which writes what the import of its dump writes.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>

#include "auth/gate.hpp"
#include "commands/files/project_files.hpp"
#include "export/files/kvx_writer.hpp"
#include "export/zip_writer.hpp"
#include "import/files/kvx_reader.hpp"
#include "import/zip_reader.hpp"
#include "repo/files/kvx_text.hpp"
#include "repo/files/merge_rules.hpp"
#include "repo/files/project_copy.hpp"
#include "repo/files/project_dump.hpp"
#include "repo/files/row_copy.hpp"
#include "repo/files/write_parts.hpp"
#include "repo/write_turns.hpp"
#include "support/hang_guard.hpp"
#include "support/every_table_rows.hpp"
#include "support/period_fixture.hpp"

namespace kv::testing {
namespace {

class ProjectFilesTest : public PeriodTest {
 protected:
  void SetUp() override {
    PeriodTest::SetUp();
    project = add_valued_project("P1");
  }

  // Two bills; in the first a summary item with two sub-items; exact amounts.
  void seed_boq() {
    std::int32_t b1 = add_bill(project, "1");
    std::int32_t b2 = add_bill(project, "2", 1);
    std::int32_t head = add_item(project, b1, {.ref = "A", .sort = 0, .summary = true, .description = "Works"});
    add_item(project, b1, {.ref = "A.1", .qty_s = 10000, .rate_s = 100050, .parent = head, .sort = 10});
    add_item(project, b1, {.ref = "A.2", .qty_s = 30000, .rate_s = 50, .parent = head, .sort = 20});
    add_item(project, b2, {.ref = "B.1", .qty_s = 12345, .rate_s = 990000, .sort = 0});
  }

  std::string export_to(const std::string& name, std::int32_t id) {
    std::string path = file(name).string();
    Json r = ok("export_kvx", {{"projectId", id}, {"path", path}});
    EXPECT_EQ(r, nullptr);
    return path;
  }

  // The project's items: bill no, ref, parent ref, description, quantity, rate, uuid.
  std::string items_of(std::int32_t id) {
    return sql(fmt::format(
        "SELECT b.no, i.ref, COALESCE(p.ref, '-'), i.description, i.qty_s, i.rate_s, i.is_summary, i.uuid "
        "FROM boq_items i JOIN bills b ON b.id = i.bill_id LEFT JOIN boq_items p ON p.id = i.parent_id "
        "WHERE i.project_id = {} AND b.project_id = {} AND (p.id IS NULL OR p.project_id = {}) ORDER BY i.ref",
        id, id, id));
  }

  kvx::ProjectDump dump_of(std::int32_t id) {
    auto conn = workspace_connection(state);
    auto dump = kvx::dump_project_rows(**conn, id, "Tester");
    EXPECT_TRUE(dump) << dump.error().message;
    return dump ? std::move(*dump) : kvx::ProjectDump{};
  }

  std::string write_dump(const kvx::ProjectDump& dump, const std::string& name) {
    std::string path = file(name).string();
    auto done = kvx::write_project_file(dump, path);
    EXPECT_TRUE(done) << done.error().message;
    return path;
  }

  Json import(const std::string& path, const std::string& code, const std::string& name = "Copy") {
    return call("import_kvx_new", {{"path", path}, {"epsNodeId", root()}, {"code", code}, {"name", name}}).value;
  }

  Json merge(const std::string& path, std::int32_t id, const Json& force = Json::array()) {
    return call("merge_kvx", {{"path", path}, {"projectId", id}, {"version", version(id)}, {"force", force}}).value;
  }

  std::int32_t root() { return std::stoi(sql("SELECT id FROM eps_nodes WHERE parent_id IS NULL")); }

  static void write_zip(const fs::path& path, const std::string& manifest, const std::string& project) {
    auto zip = ZipWriter::create(path);
    ASSERT_TRUE(zip);
    ASSERT_TRUE(zip->add("manifest.json", manifest));
    ASSERT_TRUE(zip->add("project.json", project));
    ASSERT_TRUE(zip->finish());
  }

  static Json report(int id, int inserted, int updated, int unchanged, int locked) {
    return Json{{"projectId", id}, {"inserted", inserted}, {"updated", updated}, {"unchanged", unchanged},
                {"lockedSkipped", locked}};
  }
  static Json counts(Json r) {
    r.erase("conflicts");
    r.erase("warnings");
    return r;
  }

  std::int32_t project = 0;
};

TEST_F(ProjectFilesTest, TheFileHoldsTwoSortedEntriesAndEveryTableKey) {
  seed_boq();
  std::string path = export_to("P1.kvx", project);
  auto zip = import::ZipReader::open(path);
  ASSERT_TRUE(zip);
  ASSERT_EQ(zip->entry_count(), 2);
  EXPECT_EQ(zip->entry_name(0), "manifest.json");
  EXPECT_EQ(zip->entry_name(1), "project.json");
  std::string manifest = **zip->read_named("manifest.json");
  // The keys in ascending byte order; the exchange the file goes out by, with
  // the exchanges the project holds (only this one, so far).
  const Json read = Json::parse(manifest);
  Json keys = Json::array();
  for (const auto& [key, value] : read.items()) keys.push_back(key);
  EXPECT_EQ(keys, Json::parse(R"(["app_version","exchange","exchanges","exported_at","exported_by","format","schema","version"])"));
  EXPECT_EQ(read["exchanges"], Json::array({read["exchange"]}));
  EXPECT_EQ(read["exchange"].get<std::string>().size(), 26u);
  EXPECT_TRUE(manifest.starts_with("{\n  \"app_version\": \"0.5.0\",\n  \"exchange\": \"")) << manifest;
  EXPECT_NE(manifest.find("\"exported_by\": \"admin user\",\n  \"format\": \"kvx\",\n  \"schema\": 22,\n  "
                          "\"version\": 1\n}"),
            std::string::npos)
      << manifest;
  EXPECT_FALSE(manifest.ends_with("\n"));
  std::string text = **zip->read_named("project.json");
  EXPECT_TRUE(text.starts_with("{\"project\":{\"columns\":[\"id\",\"uuid\",")) << text.substr(0, 60);
  Json parsed = Json::parse(text);
  ASSERT_EQ(parsed["tables"].size(), 74u);
  std::string previous;
  for (const auto& [key, value] : parsed["tables"].items()) {
    EXPECT_LT(previous, key);
    previous = key;
  }
  EXPECT_EQ(parsed["tables"]["boq_items"]["rows"].size(), 4u);
  EXPECT_EQ(parsed["tables"]["subcontractors"]["rows"].size(), 0u);
  EXPECT_FALSE(parsed["tables"]["subcontractors"]["columns"].empty());
  // One audit row, naming the file.
  EXPECT_EQ(sql(fmt::format("SELECT json_extract(after, '$.file') FROM audit_events WHERE action = 'export_kvx' "
                            "AND project_id = {}", project)),
            path);

  Json info = ok("read_kvx_info", {{"path", path}});
  EXPECT_EQ(info["code"], "P1");
  EXPECT_EQ(info["name"], "Project P1");
  EXPECT_EQ(info["exportedBy"], "admin user");
  EXPECT_EQ(info["appVersion"], "0.5.0");
  EXPECT_EQ(info["items"], 4);
  EXPECT_EQ(info["periods"], 0);
  EXPECT_EQ(info["matchingProject"], project);
  ok("delete_project", {{"id", project}});
  EXPECT_EQ(ok("read_kvx_info", {{"path", path}})["matchingProject"], nullptr);
}

TEST_F(ProjectFilesTest, ExportNeedsAccessButAnyoneSignedInMayReadAHeader) {
  std::string path = export_to("P1.kvx", project);
  std::int32_t nobody = add_user("nobody", {});
  sign_in(nobody);
  fs::path refused = file("refused.kvx");
  EXPECT_EQ(error("export_kvx", {{"projectId", project}, {"path", refused.string()}})["kind"], "forbidden");
  EXPECT_FALSE(fs::exists(refused));
  EXPECT_EQ(ok("read_kvx_info", {{"path", path}})["code"], "P1");
  sign_in(admin_id);
  EXPECT_EQ(error("export_kvx", {{"projectId", project}, {"path", "relative.kvx"}}),
            error_of("invalid", "Choose a full path for the file."));
  EXPECT_EQ(sql("SELECT COUNT(*) FROM audit_events WHERE action = 'export_kvx'"), "1");
}

TEST_F(ProjectFilesTest, StoredValuesAreWrittenByTheirKindAndReadBack) {
  // Reals in their shortest form, whole ones with their point; NaN as null; blobs as byte lists.
  kvx::ProjectDump small;
  small.tables["x"] = kvx::TableData{{"a", "b", "c", "d"}, Json::array()};
  small.tables["x"].rows.push_back(Json::array({2.0, 0.1, std::nan(""), Json{{"blob", Json::array({0, 255})}}}));
  EXPECT_EQ(*kvx::project_text(small),
            R"({"project":{"columns":[],"rows":[]},"tables":{"x":{"columns":["a","b","c","d"],)"
            R"("rows":[[2.0,0.1,null,{"blob":[0,255]}]]}}})");
  // Read back: booleans as integers, arrays as their text, a blob of bytes, other objects as NULL.
  auto conn = workspace_connection(state);
  struct Case {
    Json value;
    std::string typed;
  };
  const Case cases[] = {
      {nullptr, "null|"},
      {true, "integer|1"},
      {Json(18446744073709551615ull), "real|1.84467440737096e+19"},
      {-5, "integer|-5"},
      {2.5, "real|2.5"},
      {"t", "text|t"},
      {Json::array({1, "a"}), R"(text|[1,"a"])"},
      {Json{{"blob", Json::array({65, 66})}}, "blob|AB"},
      {Json{{"blob", Json::array()}}, "blob|"},
      {Json{{"blob", Json::array({256})}}, "null|"},
      {Json{{"other", 1}}, "null|"},
  };
  for (const auto& c : cases) {
    auto stmt = (*conn)->prepare_uncached("SELECT typeof(?1) || '|' || COALESCE(CAST(?1 AS TEXT), '')");
    ASSERT_TRUE(stmt);
    kvx::bind_file_value(*stmt, 1, c.value);
    ASSERT_TRUE(stmt->step());
    EXPECT_EQ(stmt->column_text(0), c.typed) << c.value.dump();
  }
}

TEST_F(ProjectFilesTest, ImportIntoAnotherWorkspaceKeepsTheBoqAndItsUuids) {
  seed_boq();
  std::string path = export_to("P1.kvx", project);
  std::string before = items_of(project);
  std::string original = view(project)["totals"]["original"];

  close_workspace_file(state);
  create(file("Other.kvxdb"), "Other");
  sign_in(add_user("admin", {"admin"}));
  EXPECT_EQ(ok("read_kvx_info", {{"path", path}})["matchingProject"], nullptr);
  Json r = import(path, "  P1 ", " Imported ");
  std::int32_t id = r["projectId"];
  EXPECT_EQ(counts(r), report(id, 8, 0, 0, 0));  // settings, contract, 2 bills, 4 items
  EXPECT_EQ(r["conflicts"], Json::array());
  EXPECT_EQ(items_of(id), before);
  EXPECT_EQ(view(id)["totals"]["original"], original);
  EXPECT_EQ(sql(fmt::format("SELECT code, name, version FROM projects WHERE id = {}", id)), "P1|Imported|1");
  EXPECT_EQ(sql(fmt::format("SELECT role FROM project_members WHERE project_id = {}", id)), "owner");
  EXPECT_EQ(sql(fmt::format("SELECT json_extract(after, '$.inserted'), json_extract(after, '$.from.format') "
                            "FROM audit_events WHERE action = 'import_kvx' AND project_id = {}", id)),
            "8|kvx");
  // The same file again: a taken code is refused, a new code gives fresh uuids.
  EXPECT_EQ(import(path, "P1"), error_of("invalid", "That project code is already used."));
  std::int32_t second = import(path, "P1-2")["projectId"];
  EXPECT_EQ(sql(fmt::format("SELECT COUNT(*) FROM boq_items a JOIN boq_items b ON a.uuid = b.uuid "
                            "WHERE a.project_id = {} AND b.project_id = {}", id, second)),
            "0");
}

TEST_F(ProjectFilesTest, DamagedOrForeignFilesAreRefusedWithNothingCreated) {
  seed_boq();
  std::string good = export_to("P1.kvx", project);
  std::string text = read_text(good);
  std::string project_json = Json::parse(**import::ZipReader::open(good)->read_named("project.json")).dump();
  auto manifest = [](const std::string& extra) {
    return std::string(R"({"format":"kvx")") + extra + "}";
  };
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // A file whose project text breaks off part way as it inflates: bytes
  // changed in the middle of a long deflated entry.
  std::string damaged;
  {
    Json long_text = Json::parse(project_json);
    Json rows = Json::array();
    for (int i = 0; i < 40000; ++i) rows.push_back(Json::array({i * 7919 % 100003, std::to_string(i * 31337)}));
    long_text["tables"]["no_such_table"] = Json{{"columns", Json::array({"a", "b"})}, {"rows", rows}};
    const fs::path whole = file("long.kvx");
    write_zip(whole, R"({"format":"kvx"})", long_text.dump());
    damaged = read_text(whole.string());
    for (std::size_t i = damaged.size() / 2; i < damaged.size() / 2 + 16; ++i) damaged[i] = char(~damaged[i]);
  }
  struct Case {
    const char* name;
    std::string manifest, project;  // empty manifest: the bytes of `project` are the whole file
    std::string message;
  };
  const std::string not_kvx = "This is not a Korvata project file (.kvx).";
  const std::string newer = "This project file was saved by a newer version of Korvata. Please update the app.";
  const Case cases[] = {
      {"truncated", "", text.substr(0, text.size() / 2), not_kvx},
      {"damaged part way", "", damaged, not_kvx},
      {"capitals", R"({"format":"KVX"})", project_json, not_kvx},
      {"version 2", manifest(R"(,"version":2)"), project_json, newer},
      {"schema 23", manifest(R"(,"version":1,"schema":23)"), project_json, newer},
      {"no tables", manifest(""), R"({"project":{"columns":[],"rows":[]}})", not_kvx},
      {"bad table", manifest(""), R"({"project":{"columns":[1],"rows":[]},"tables":{}})", not_kvx},
      {"huge manifest", manifest(",\"pad\":\"" + std::string(70000, 'x') + "\""), project_json, not_kvx},
      {"deep nesting", manifest(""), R"({"project":)" + deep + "}", not_kvx},
      {"not json", manifest(""), "{\"project\":", not_kvx},
  };
  std::string projects = sql("SELECT COUNT(*) FROM projects");
  for (const auto& c : cases) {
    fs::path path = file(std::string(c.name) + ".kvx");
    if (c.manifest.empty()) {
      write_text(path, c.project);
    } else {
      write_zip(path, c.manifest, c.project);
    }
    EXPECT_EQ(error("read_kvx_info", {{"path", path.string()}}), error_of("invalid", c.message)) << c.name;
    EXPECT_EQ(import(path.string(), "X"), error_of("invalid", c.message)) << c.name;
  }
  EXPECT_EQ(error("read_kvx_info", {{"path", file("missing.kvx").string()}})["message"],
            "Cannot open the file: No such file or directory");
  // Fractions and texts in "version" pass, as does a manifest without either key.
  fs::path fraction = file("fraction.kvx");
  write_zip(fraction, manifest(R"(,"version":2.5,"schema":"x")"), project_json);
  EXPECT_EQ(ok("read_kvx_info", {{"path", fraction.string()}})["items"], 4);

  // A row the schema refuses (an item without a description) rolls the whole import back.
  Json broken = Json::parse(project_json);
  auto& items = broken["tables"]["boq_items"];
  std::size_t at = 0;
  while (items["columns"][at] != "description") ++at;
  items["rows"][3][at] = nullptr;
  fs::path bad_row = file("bad-row.kvx");
  write_zip(bad_row, manifest(""), broken.dump());
  EXPECT_EQ(import(bad_row.string(), "X")["kind"], "database");
  EXPECT_EQ(sql("SELECT COUNT(*) FROM projects"), projects);
  EXPECT_EQ(sql("SELECT COUNT(*) FROM project_members WHERE project_id NOT IN (SELECT id FROM projects)"), "0");
}

TEST_F(ProjectFilesTest, SmallFilesOfCountlessEmptyRowsAreRefusedWhole) {
  auto empty_rows = [](std::size_t n) {
    std::string rows = "[";
    rows.reserve(3 * n + 2);
    for (std::size_t i = 0; i < n; ++i) rows += i ? ",[]" : "[]";
    return rows + "]";
  };
  const std::string empty_project = R"("project":{"columns":[],"rows":[]})";
  struct Case {
    const char* name;
    std::string project;
  };
  const Case cases[] = {
      // Eleven million rows of a table that no dump holds, some 33 KiB deflated.
      {"unknown table", R"({"tables":{"no_such_table":{"columns":[],"rows":)" + empty_rows(11'000'000) + "}}}"},
      {"arrays past the bound", "{" + empty_project + R"(,"tables":{"boq_items":{"columns":[],"rows":)" +
                                  empty_rows(kvx::kMaxFileContainers + 1) + "}}}"},
  };
  for (const auto& c : cases) {
    fs::path path = file(std::string(c.name) + ".kvx");
    write_zip(path, R"({"format":"kvx","version":1})", c.project);
    EXPECT_LT(fs::file_size(path), 64u << 10) << c.name;
    EXPECT_EQ(error("read_kvx_info", {{"path", path.string()}}), error_of("invalid", kvx::kOversizedProjectFile)) << c.name;
    EXPECT_EQ(import(path.string(), "X"), error_of("invalid", kvx::kOversizedProjectFile)) << c.name;
  }
  EXPECT_EQ(sql("SELECT COUNT(*) FROM projects WHERE code = 'X'"), "0");

  // Within the bounds, a table of another name is read over and left out.
  seed_boq();
  kvx::ProjectDump dump = dump_of(project);
  dump.tables["no_such_table"] = kvx::TableData{{"a"}, Json::array({Json::array({1}), Json::array({2})})};
  auto read = kvx::read_kvx_archive(write_dump(dump, "extra.kvx"));
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_FALSE(read->tables.contains("no_such_table"));
  dump.tables.erase("no_such_table");
  EXPECT_EQ(read->tables.size(), dump.tables.size());
  EXPECT_EQ(read->tables["boq_items"].rows, dump.tables["boq_items"].rows);
  EXPECT_EQ(read->project.columns, dump.project.columns);
  EXPECT_EQ(read->project.rows, dump.project.rows);
}

TEST_F(ProjectFilesTest, TheFileSchemaIsTheFormatsOwnNumberNotTheWorkspaces) {
  // A workspace migrated past the project file format still writes and reads
  // the format's number.
  sql("PRAGMA user_version = 25");
  kvx::ProjectDump dump = dump_of(project);
  EXPECT_EQ(dump.manifest["schema"], kvx::kProjectFileSchema);
  std::string path = write_dump(dump, "P1.kvx");
  EXPECT_EQ(ok("read_kvx_info", {{"path", path}})["code"], "P1");
  const std::string newer = "This project file was saved by a newer version of Korvata. Please update the app.";
  std::string project_json = **import::ZipReader::open(path)->read_named("project.json");
  for (std::int64_t schema : {kvx::kProjectFileSchema - 1, kvx::kProjectFileSchema, kvx::kProjectFileSchema + 1}) {
    fs::path file_path = file(fmt::format("schema{}.kvx", schema));
    write_zip(file_path, fmt::format(R"({{"format":"kvx","schema":{},"version":1}})", schema), project_json);
    Reply r = call("read_kvx_info", {{"path", file_path.string()}});
    if (schema > kvx::kProjectFileSchema) {
      EXPECT_EQ(r.value, error_of("invalid", newer)) << schema;
    } else {
      EXPECT_EQ(r.value["code"], "P1") << schema;
    }
  }

  // What a dump holds, table by table and column by column. A migration that
  // changes it changes the project file format: raise kProjectFileSchema with
  // it, so that older builds refuse the new files, and take the new print here.
  std::string names;
  for (const auto& [key, table] : dump.tables) {
    names += key + ":";
    for (const auto& column : table.columns) names += column + ",";
    names += ";";
  }
  for (const auto& column : dump.project.columns) names += column + ",";
  std::uint64_t print = 14695981039346656037ull;
  for (unsigned char c : names) print = (print ^ c) * 1099511628211ull;
  EXPECT_EQ(kvx::kProjectFileSchema, 22);
  EXPECT_EQ(fmt::format("{:016x}", print), "bd4823336ddc7a65") << names;
}

TEST_F(ProjectFilesTest, AFolderThatCannotTakeTheFileAnswersWithTheSystemsText) {
  std::string missing = (file("no-such-folder") / "P1.kvx").string();
  EXPECT_EQ(error("export_kvx", {{"projectId", project}, {"path", missing}}),
            error_of("database", "Could not write the file: No such file or directory"));
  EXPECT_EQ(sql("SELECT COUNT(*) FROM audit_events WHERE action = 'export_kvx'"), "0");
  EXPECT_FALSE(fs::exists(file("no-such-folder")));
}

TEST_F(ProjectFilesTest, BillKeysOfAScheduleMapFollowTheBills) {
  std::unordered_map<std::int64_t, std::int64_t> bills{{12, 40}};
  EXPECT_EQ(kvx::rewrite_bill_map(R"({"12":["A1"],"x":["B"]})", &bills), R"({"40":["A1"]})");
  EXPECT_EQ(kvx::rewrite_bill_map(R"({"+12":1,"13":2,"99999999999999999999":3})", &bills), R"({"40":1})");
  EXPECT_EQ(kvx::rewrite_bill_map("not json", &bills), "{}");
}

TEST_F(ProjectFilesTest, RowsLeftOutPastTheFirstHundredAreCountedOnOneLine) {
  add_item(project, add_bill(project, "1"), {.ref = "A"});
  kvx::ProjectDump dump = dump_of(project);
  auto& items = dump.tables["boq_items"];
  const Json item = items.rows[0];
  for (std::size_t n = 0; n < kvx::kNamedLeftOutRows + 2; ++n) {
    Json orphan = item;
    orphan[*kvx::column_index(items.columns, "id")] = 900000 + n;
    orphan[*kvx::column_index(items.columns, "bill_id")] = 888888;
    orphan[*kvx::column_index(items.columns, "uuid")] = new_ulid();
    items.rows.push_back(orphan);
  }
  Json warnings = import(write_dump(dump, "orphans.kvx"), "P2")["warnings"];
  ASSERT_EQ(warnings.size(), kvx::kNamedLeftOutRows + 1);
  EXPECT_EQ(warnings[0], "A row of boq_items refers to data that is not in the file and was left out.");
  EXPECT_EQ(warnings.back(), "2 more rows of boq_items refer to data that is not in the file and were left out.");
}

// Rows whose parent the file does not hold are left out as the file is read,
// never built, and reported as the copier reports them; the rows kept meet
// every check, named by their place in the file.
TEST_F(ProjectFilesTest, RowsWithoutTheirParentAreLeftOutAsTheFileIsRead) {
  auto conn = workspace_connection(state);
  ASSERT_TRUE(conn);
  const auto required = kvx::required_parents(**conn);
  ASSERT_TRUE(required) << required.error().message;
  ASSERT_TRUE(required->count("attendance"));
  EXPECT_EQ(required->at("attendance").column, "staff_id");
  EXPECT_EQ(required->at("attendance").parent, "staff");
  EXPECT_FALSE(required->count("code_values"));  // a code type may be a shared one the workspace holds
  // A merge compares a row matched by its uuid with the row here even without its parent.
  const auto for_merge = kvx::merge_required_parents(**conn);
  ASSERT_TRUE(for_merge);
  EXPECT_TRUE(for_merge->count("attendance"));
  EXPECT_TRUE(required->count("subcontract_lines") && !for_merge->count("subcontract_lines"));

  sql(fmt::format("INSERT INTO positions (uuid, project_id, title, created_at, updated_at) "
                  "VALUES ('POS', {}, 'Engineer', 'n', 'n')", project));
  sql(fmt::format("INSERT INTO staff (uuid, project_id, name, position_id, created_at, updated_at) "
                  "SELECT 'STAFF', {}, 'Amal', id, 'n', 'n' FROM positions", project));
  sql("INSERT INTO attendance (staff_id, date, units_s) SELECT id, '2025-03-01', 10000 FROM staff "
      "UNION ALL SELECT id, '2025-03-02', 5000 FROM staff");
  kvx::ProjectDump dump = dump_of(project);
  kvx::TableData& attendance = dump.tables["attendance"];
  ASSERT_EQ(attendance.rows.size(), 2u);
  const std::size_t staff_at = *kvx::column_index(attendance.columns, "staff_id");
  const std::size_t units_at = *kvx::column_index(attendance.columns, "units_s");
  constexpr int kOrphans = 3000;
  for (int n = 0; n < kOrphans; ++n) {
    Json orphan = attendance.rows[0];
    orphan[staff_at] = 888888 + n % 3;
    // A row left out is not held to the figures' range.
    if (n == 7) orphan[units_at] = std::numeric_limits<std::int64_t>::max();
    attendance.rows.push_back(orphan);
  }
  const std::string path = write_dump(dump, "orphans.kvx");
  auto read = kvx::read_kvx_archive(path, &*required);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->tables["attendance"].rows, Json::array({attendance.rows[0], attendance.rows[1]}));
  EXPECT_EQ(read->left_out, (std::map<std::string, std::size_t>{{"attendance", kOrphans}}));
  EXPECT_EQ(kvx::read_kvx_archive(path)->tables["attendance"].rows.size(), 2u + kOrphans);

  const Json r = import(path, "P2");
  ASSERT_TRUE(r.contains("warnings")) << r.dump();
  ASSERT_EQ(r["warnings"].size(), kvx::kNamedLeftOutRows + 1);
  EXPECT_EQ(r["warnings"][0], "A row of attendance refers to data that is not in the file and was left out.");
  EXPECT_EQ(r["warnings"].back(), fmt::format("{} more rows of attendance refer to data that is not in the file "
                                              "and were left out.", kOrphans - kvx::kNamedLeftOutRows));
  EXPECT_EQ(sql(fmt::format("SELECT a.date, a.units_s FROM attendance a JOIN staff s ON s.id = a.staff_id "
                            "WHERE s.project_id = {} ORDER BY a.date", r["projectId"].get<std::int32_t>())),
            "2025-03-01|10000\n2025-03-02|5000");
  // A merge of the file leaves them out and reports them the same way, its own rows as they were.
  const Json merged = merge(path, project);
  ASSERT_TRUE(merged.contains("warnings")) << merged.dump();
  EXPECT_EQ(merged["warnings"], r["warnings"]);
  EXPECT_EQ(sql(fmt::format("SELECT COUNT(*) FROM attendance a JOIN staff s ON s.id = a.staff_id "
                            "WHERE s.project_id = {}", project)),
            "2");

  // A row kept past the ones left out is checked, named by its place in the file.
  Json far = attendance.rows[0];
  far[1] = "2025-03-09";
  far[units_at] = std::numeric_limits<std::int64_t>::max();
  attendance.rows.push_back(far);
  const std::string projects_before = sql("SELECT COUNT(*) FROM projects");
  const Reply refused =
      call("import_kvx_new", {{"path", write_dump(dump, "far.kvx")}, {"epsNodeId", root()}, {"code", "P3"}, {"name", "X"}});
  ASSERT_EQ(refused.status, Reply::Status::Error) << refused.value.dump();
  EXPECT_TRUE(refused.value["message"].get<std::string>().starts_with(
      fmt::format("Table attendance, row {}, field units_s: ", kOrphans + 3)))
      << refused.value.dump();
  EXPECT_EQ(sql("SELECT COUNT(*) FROM projects"), projects_before);
}

// A file that holds every parent its rows name reads the same with the rows
// without a parent left out as without: nothing is left out, in any table.
TEST_F(ProjectFilesTest, AWholeFileReadsTheSameWhetherRowsWithoutAParentAreLeftOutOrNot) {
  const std::int32_t demo = ok("add_demo_projects")[0].get<std::int32_t>();
  for (const std::string& text : rows_for_every_table(std::to_string(demo))) ASSERT_EQ(sql(text), "") << text;
  const std::string path = export_to("whole.kvx", demo);
  auto conn = workspace_connection(state);
  ASSERT_TRUE(conn);
  const auto required = kvx::required_parents(**conn);
  ASSERT_TRUE(required);
  auto whole = kvx::read_kvx_archive(path);
  auto kept = kvx::read_kvx_archive(path, &*required);
  ASSERT_TRUE(whole && kept);
  EXPECT_TRUE(kept->left_out.empty());
  ASSERT_EQ(kept->tables.size(), whole->tables.size());
  for (const auto& [key, table] : whole->tables) {
    SCOPED_TRACE(key);
    if (required->count(key)) EXPECT_FALSE(table.rows.empty());
    EXPECT_EQ(kept->tables[key].columns, table.columns);
    EXPECT_EQ(kept->tables[key].rows, table.rows);
    EXPECT_TRUE(kept->tables[key].positions.empty());
  }
  const Json r = import(path, "W2");
  ASSERT_TRUE(r.contains("warnings")) << r.dump();
  EXPECT_EQ(r["warnings"], Json::array());
}

TEST_F(ProjectFilesTest, TheCopierRewritesReferencesAndWarnsOfMissingParents) {
  std::int32_t bill = add_bill(project, "1");
  // The sub-item is written before its parent.
  std::int32_t child = add_item(project, bill, {.ref = "C"});
  std::int32_t parent = add_item(project, bill, {.ref = "P", .summary = true});
  sql(fmt::format("UPDATE boq_items SET parent_id = {} WHERE id = {}", parent, child));
  sql(fmt::format("INSERT INTO baselines (uuid, project_id, name, is_contract, created_by, created_at, updated_at) "
                  "VALUES ('{}', {}, 'Contract', 1, {}, 'now', 'now')", new_ulid(), project, admin_id));
  sql(fmt::format("UPDATE projects SET baseline_id = (SELECT id FROM baselines) WHERE id = {}", project));
  kvx::ProjectDump dump = dump_of(project);
  auto& items = dump.tables["boq_items"];
  ASSERT_EQ(items.rows[0][*kvx::column_index(items.columns, "ref")], "C");
  // An item of a bill that is not in the file is left out with a warning.
  Json orphan = items.rows[0];
  orphan[*kvx::column_index(items.columns, "id")] = 999999;
  orphan[*kvx::column_index(items.columns, "bill_id")] = 888888;
  orphan[*kvx::column_index(items.columns, "uuid")] = new_ulid();
  items.rows.push_back(orphan);
  // A short row: the values it lacks are columns it does not set, which take their defaults.
  sql(fmt::format("INSERT INTO boq_id_rules (bill_id, prefix, digits) VALUES ({}, 'X', 5)", bill));
  dump.tables["boq_id_rules"] = dump_of(project).tables["boq_id_rules"];
  Json& rule = dump.tables["boq_id_rules"].rows[0];
  rule.erase(rule.begin() + 2, rule.end());
  Json r = import(write_dump(dump, "copy.kvx"), "P2");
  std::int32_t id = r["projectId"];
  EXPECT_EQ(r["warnings"], Json::array({"A row of boq_items refers to data that is not in the file and was left out."}));
  EXPECT_EQ(sql(fmt::format("SELECT r.prefix, r.digits FROM boq_id_rules r JOIN bills b ON b.id = r.bill_id "
                            "WHERE b.project_id = {}", id)),
            "|3");
  EXPECT_EQ(sql(fmt::format("SELECT c.ref, p.ref FROM boq_items c JOIN boq_items p ON p.id = c.parent_id "
                            "WHERE c.project_id = {}", id)),
            "C|P");
  // The user reference arrives empty; the contract baseline follows the copied one.
  EXPECT_EQ(sql(fmt::format("SELECT b.created_by IS NULL, p.baseline_id = b.id FROM baselines b "
                            "JOIN projects p ON p.id = b.project_id WHERE p.id = {}", id)),
            "1|1");
}

// A file row id met twice: the reference to the item's parent lands on the
// row that id stands for last, as when every row is written first.
TEST_F(ProjectFilesTest, AnItemIdGivenTwiceTakesItsParentOnTheLastRow) {
  std::int32_t bill = add_bill(project, "1");
  std::int32_t parent = add_item(project, bill, {.ref = "A", .summary = true});
  add_item(project, bill, {.ref = "B", .parent = parent, .sort = 1});
  kvx::ProjectDump dump = dump_of(project);
  auto& items = dump.tables["boq_items"];
  const std::size_t ref = *kvx::column_index(items.columns, "ref");
  ASSERT_EQ(items.rows[1][ref], "B");
  Json twin = items.rows[1];
  twin[ref] = "B2";
  twin[*kvx::column_index(items.columns, "uuid")] = new_ulid();
  items.rows.push_back(twin);
  std::int32_t id = import(write_dump(dump, "twice.kvx"), "P2")["projectId"];
  EXPECT_EQ(sql(fmt::format("SELECT c.ref, COALESCE(p.ref, '-') FROM boq_items c LEFT JOIN boq_items p "
                            "ON p.id = c.parent_id WHERE c.project_id = {} ORDER BY c.ref", id)),
            "A|-\nB|-\nB2|A");
}

TEST_F(ProjectFilesTest, MoreThanFiveHundredParentsBringAllTheirChildren) {
  std::int32_t bill = add_bill(project, "1");
  sql("INSERT INTO code_types (uuid, project_id, name, created_at, updated_at) VALUES ('T', NULL, 'Shared', 'n', 'n')");
  sql("INSERT INTO code_values (uuid, type_id, code, created_at, updated_at) "
      "SELECT 'V', id, 'V1', 'n', 'n' FROM code_types");
  sql(fmt::format("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 620) "
                  "INSERT INTO boq_items (uuid, project_id, bill_id, ref, sort, created_at, updated_at) "
                  "SELECT 'U' || i, {}, {}, 'R' || i, i, 'n', 'n' FROM n", project, bill));
  sql("INSERT INTO boq_item_codes (item_id, type_id, value_id) SELECT i.id, t.id, v.id "
      "FROM boq_items i, code_types t, code_values v");
  kvx::ProjectDump dump = dump_of(project);
  EXPECT_EQ(dump.tables["boq_item_codes"].rows.size(), 620u);
  EXPECT_EQ(dump.tables["shared_code_types"].rows.size(), 1u);
  EXPECT_EQ(dump.tables["shared_code_values"].rows.size(), 1u);
  EXPECT_EQ(dump.tables["code_types"].rows.size(), 0u);
  // Within one workspace the shared rows are reused, not copied.
  Json r = import(write_dump(dump, "many.kvx"), "P2");
  std::int32_t id = r["projectId"];
  EXPECT_EQ(sql(fmt::format("SELECT COUNT(*), COUNT(DISTINCT c.type_id) FROM boq_item_codes c "
                            "JOIN boq_items i ON i.id = c.item_id WHERE i.project_id = {}", id)),
            "620|1");
  EXPECT_EQ(sql("SELECT COUNT(*) FROM code_types"), "1");
}

// Rows of a table without ids go in several to a statement: whatever the
// count, a row left out or a short row among them, the rows come out in file
// order with the values and defaults one statement a row would give them.
TEST_F(ProjectFilesTest, RowsWithoutIdsArriveInFileOrderWhateverTheirNumber) {
  struct Case {
    const char* name;
    int rows;
    std::set<int> strays;  // rows whose item is not in the file
    std::set<int> shorts;  // rows holding the period, the item and the submitted quantity only
    bool all_short = false;
  };
  const Case cases[] = {
      {"one row", 1, {}, {}},
      {"one statement's worth", 80, {}, {}},
      {"one more than a statement", 81, {}, {}},
      {"several statements, strays and short rows", 250, {0, 79, 80, 249}, {5, 6, 80, 81, 170}},
      {"short rows only", 90, {}, {}, true},
  };
  std::int32_t bill = add_bill(project, "1");
  sql(fmt::format("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250) "
                  "INSERT INTO boq_items (uuid, project_id, bill_id, ref, sort, created_at, updated_at) "
                  "SELECT 'U' || i, {}, {}, printf('R%03d', i), i, 'n', 'n' FROM n", project, bill));
  started(project, "2025-01-31");
  const kvx::ProjectDump base = dump_of(project);
  const std::int64_t period = base.tables.at("periods").rows[0][*kvx::column_index(base.tables.at("periods").columns, "id")];
  const auto& item_table = base.tables.at("boq_items");
  std::vector<std::int64_t> item_ids;
  for (const Json& row : item_table.rows) item_ids.push_back(row[*kvx::column_index(item_table.columns, "id")]);
  std::sort(item_ids.begin(), item_ids.end());
  int code = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kvx::ProjectDump dump = base;
    kvx::TableData& quantities = dump.tables["period_quantities"];
    quantities.rows = Json::array();
    std::string expected;
    int strays = 0;
    // Written from the last item down, so that file order is not the items' order.
    for (int r = 0; r < c.rows; ++r) {
      const std::int64_t item = c.strays.count(r) ? 900000 + r : item_ids[std::size_t(249 - r)];
      Json row = Json::array();
      for (const std::string& column : quantities.columns) {
        if (column == "period_id") row.push_back(period);
        else if (column == "boq_item_id") row.push_back(item);
        else if (column == "sub_qty_s") row.push_back(r * 10);
        else if (column == "appr_qty_s") row.push_back(r * 10 + 1);
        else if (column == "sub_value_c") row.push_back(r * 100);
        else row.push_back(nullptr);
      }
      const bool short_row = c.all_short || c.shorts.count(r);
      if (short_row) row.erase(row.begin() + 3, row.end());
      quantities.rows.push_back(std::move(row));
      if (c.strays.count(r)) {
        ++strays;
        continue;
      }
      expected += fmt::format("{}R{:03}|{}|{}|{}", expected.empty() ? "" : "\n", 250 - r, r * 10,
                              short_row ? 0 : r * 10 + 1, short_row ? "NULL" : std::to_string(r * 100));
    }
    ASSERT_EQ(quantities.columns.size(), 6u);
    Json report = import(write_dump(dump, fmt::format("rows{}.kvx", code)), fmt::format("Q{}", code));
    ++code;
    std::int32_t id = report["projectId"];
    EXPECT_EQ(sql(fmt::format("SELECT i.ref, q.sub_qty_s, q.appr_qty_s, COALESCE(q.sub_value_c, 'NULL') "
                              "FROM period_quantities q JOIN periods p ON p.id = q.period_id "
                              "JOIN boq_items i ON i.id = q.boq_item_id AND i.project_id = p.project_id "
                              "WHERE p.project_id = {} ORDER BY q.rowid", id)),
              expected);
    EXPECT_EQ(report["warnings"].size(), std::size_t(strays));
  }
}

// Items enough to be written several to a statement: each gets the id one
// statement a row would give it (in file order, above the largest), a sub-item
// met before its parent still finds it, a uuid given twice gets a fresh one
// the second time, and the full-text index holds the new rows as the row
// triggers would have left it.
TEST_F(ProjectFilesTest, ItemsWrittenTogetherTakeTheirIdsParentsUuidsAndIndexInFileOrder) {
  std::int32_t bill = add_bill(project, "1");
  sql(fmt::format("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
                  "INSERT INTO boq_items (uuid, project_id, bill_id, parent_id, ref, description, remarks, qty_s, "
                  "sort, is_summary, created_at, updated_at) "
                  "SELECT 'U' || i, {0}, {1}, NULL, printf('R%03d', i), "
                  "CASE WHEN i % 3 = 0 THEN 'Formwork to columns' ELSE 'Concrete in slabs' END, "
                  "CASE WHEN i % 7 = 0 THEN 'see drawing' ELSE '' END, i * 100, i, i % 10 = 1, 'n', 'n' FROM n",
                  project, bill));
  sql(fmt::format("UPDATE boq_items SET parent_id = (SELECT p.id FROM boq_items p WHERE p.project_id = {0} "
                  "AND p.ref = printf('R%03d', (CAST(substr(boq_items.ref, 2) AS INTEGER) - 1) / 10 * 10 + 1)) "
                  "WHERE project_id = {0} AND is_summary = 0", project));
  kvx::ProjectDump dump = dump_of(project);
  auto& items = dump.tables["boq_items"];
  const std::size_t ref = *kvx::column_index(items.columns, "ref"), uuid = *kvx::column_index(items.columns, "uuid");
  // The rows from the last down: every sub-item comes before its parent.
  std::reverse(items.rows.begin(), items.rows.end());
  // Uuids this workspace does not hold, the second row's the first's again.
  for (std::size_t r = 0; r < items.rows.size(); ++r) items.rows[r][uuid] = fmt::format("F{}", r);
  items.rows[1][uuid] = "F0";
  std::string file_order;
  for (const Json& row : items.rows) file_order += (file_order.empty() ? "" : "\n") + row[ref].get<std::string>();
  const std::string top = sql("SELECT MAX(id) FROM boq_items");
  std::int32_t id = import(write_dump(dump, "items.kvx"), "P2")["projectId"];

  const std::string in_new = fmt::format("FROM boq_items WHERE project_id = {}", id);
  EXPECT_EQ(sql("SELECT ref " + in_new + " ORDER BY id"), file_order);
  EXPECT_EQ(sql("SELECT MIN(id) - " + top + ", MAX(id) - MIN(id) + 1, COUNT(DISTINCT uuid) " + in_new), "1|200|200");
  EXPECT_EQ(sql("SELECT COUNT(*) " + in_new + " AND uuid LIKE 'F%'"), "199");
  EXPECT_EQ(sql("SELECT ref " + in_new + " AND uuid NOT LIKE 'F%'"), "R199");
  auto tree = [&](std::int32_t p) {
    return sql(fmt::format("SELECT c.ref, COALESCE(x.ref, '-'), c.qty_s FROM boq_items c LEFT JOIN boq_items x "
                           "ON x.id = c.parent_id AND x.project_id = c.project_id WHERE c.project_id = {} "
                           "ORDER BY c.ref", p));
  };
  EXPECT_EQ(tree(id), tree(project));
  struct Search {
    const char* query;
    const char* found;  // items of each project
  };
  const Search searches[] = {{"formwork", "66|66"}, {"slabs", "134|134"}, {"drawing", "28|28"}, {"R007", "1|1"},
                             {"nothing", "0|0"}};
  for (const Search& q : searches) {
    EXPECT_EQ(sql(fmt::format("SELECT COALESCE(SUM(i.project_id = {}), 0), COALESCE(SUM(i.project_id = {}), 0) FROM boq_items_fts f "
                              "JOIN boq_items i ON i.id = f.rowid WHERE boq_items_fts MATCH '{}'",
                              project, id, q.query)),
              q.found)
        << q.query;
  }
  EXPECT_EQ(sql("INSERT INTO boq_items_fts (boq_items_fts) VALUES ('integrity-check')"), "");
  EXPECT_EQ(sql("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'boq_items_fts_%'"), "3");
}

TEST_F(ProjectFilesTest, MergeTakesTheNewerSideAndReportsConflicts) {
  seed_boq();
  sql("UPDATE boq_items SET updated_at = '2024-01-01T00:00:00+00:00'");
  std::string path = export_to("P1.kvx", project);
  // Unchanged on both sides: nothing is updated and nothing conflicts.
  Json same = merge(path, project);
  EXPECT_EQ(same["updated"], 0);
  EXPECT_EQ(same["conflicts"], Json::array());
  EXPECT_EQ(same["unchanged"], 6);  // the two bills and four items

  // A file row changed later than here updates the row.
  kvx::ProjectDump dump = dump_of(project);
  auto& items = dump.tables["boq_items"];
  auto desc = *kvx::column_index(items.columns, "description");
  auto updated = *kvx::column_index(items.columns, "updated_at");
  auto ref = *kvx::column_index(items.columns, "ref");
  for (auto& row : items.rows) {
    if (row[ref] == "B.1") {
      row[desc] = "From the file";
      row[updated] = "2030-01-01T00:00:00+00:00";
    }
  }
  Json newer = merge(write_dump(dump, "newer.kvx"), project);
  EXPECT_EQ(newer["updated"], 1);
  EXPECT_EQ(sql("SELECT description FROM boq_items WHERE ref = 'B.1'"), "From the file");

  // Changed here later: a conflict until its uuid is forced.
  sql("UPDATE boq_items SET description = 'Here', updated_at = '2031-01-01T00:00:00+00:00' WHERE ref = 'B.1'");
  std::string uuid = sql("SELECT uuid FROM boq_items WHERE ref = 'B.1'");
  Json conflict = merge(write_dump(dump, "newer.kvx"), project);
  EXPECT_EQ(conflict["conflicts"],
            Json::parse(fmt::format(R"([{{"table":"boq_items","uuid":"{}","label":"B.1",
              "localUpdated":"2031-01-01T00:00:00+00:00","incomingUpdated":"2030-01-01T00:00:00+00:00"}}])", uuid)));
  EXPECT_EQ(sql("SELECT description FROM boq_items WHERE ref = 'B.1'"), "Here");
  Json forced = merge(write_dump(dump, "newer.kvx"), project, Json::array({uuid}));
  EXPECT_EQ(forced["updated"], 1);
  EXPECT_EQ(forced["conflicts"], Json::array());
  EXPECT_EQ(sql("SELECT description FROM boq_items WHERE ref = 'B.1'"), "From the file");

  // A stale version is refused and nothing is merged.
  Reply stale = call("merge_kvx", {{"path", path}, {"projectId", project}, {"version", version(project) - 1},
                                   {"force", Json::array()}});
  EXPECT_EQ(stale.value["kind"], "conflict");
  EXPECT_EQ(sql(fmt::format("SELECT COUNT(*) FROM audit_events WHERE action = 'merge_kvx' AND project_id = {}",
                            project)),
            "4");
}

TEST_F(ProjectFilesTest, MergeComparesRowsWithoutATimeOfTheirOwnByWhatTheyHold) {
  seed_boq();
  std::int32_t vo = std::stoi(sql(fmt::format(
      "INSERT INTO variations (uuid, project_id, ref, title, date, created_at, updated_at) "
      "VALUES ('{}', {}, 'VO1', 'Extra', '2024-01-01', 'n', 'n') RETURNING id", new_ulid(), project)));
  const std::string line_uuid = new_ulid();
  sql(fmt::format("INSERT INTO variation_items (uuid, variation_id, description, qty_s, rate_s) "
                  "VALUES ('{}', {}, 'Line', 10000, 500)", line_uuid, vo));
  // Stored with its user, whom a file never carries.
  sql(fmt::format("INSERT INTO schedules (uuid, project_id, source_file, imported_at, imported_by) "
                  "VALUES ('{}', {}, 'plan.xer', 'n', {})", new_ulid(), project, admin_id));
  kvx::ProjectDump dump = dump_of(project);
  kvx::ProjectDump edited = dump;
  auto& lines = edited.tables["variation_items"];
  lines.rows[0][*kvx::column_index(lines.columns, "description")] = "Line, edited there";
  lines.rows[0][*kvx::column_index(lines.columns, "qty_s")] = 25000;
  auto with_project_time = [](kvx::ProjectDump d, const std::string& time) {
    d.project.rows[0][*kvx::column_index(d.project.columns, "updated_at")] = time;
    return d;
  };
  const std::string line = fmt::format("SELECT description, qty_s FROM variation_items WHERE uuid = '{}'", line_uuid);
  const std::string older = "2000-01-01T00:00:00+00:00", newer = "2099-01-01T00:00:00+00:00";
  struct Case {
    const char* name;
    kvx::ProjectDump file;
    Json force;
    int updated;
    const char* conflict;  // the conflict's label and incoming time, or null
    std::string line;  // after the merge
  };
  // Nothing tells which side changed a row without a time: a difference is a
  // conflict whichever project is the later, and is taken only when forced.
  const Case cases[] = {
      {"the same on both sides", with_project_time(dump, newer), Json::array(), 0, nullptr, "Line|10000"},
      {"edited there, this project the later", with_project_time(edited, older), Json::array(), 0,
       "Line, edited there", "Line|10000"},
      {"the same, taken from the file", with_project_time(edited, older), Json::array({line_uuid}), 1, nullptr,
       "Line, edited there|25000"},
      {"different there, that project the later", with_project_time(dump, newer), Json::array(), 0, "Line",
       "Line, edited there|25000"},
      {"the same, forced", with_project_time(dump, newer), Json::array({line_uuid}), 1, nullptr, "Line|10000"},
  };
  for (const auto& c : cases) {
    const std::string here = sql(fmt::format("SELECT updated_at FROM projects WHERE id = {}", project));
    Json r = merge(write_dump(c.file, "merge.kvx"), project, c.force);
    EXPECT_EQ(r["updated"], c.updated) << c.name;
    Json conflicts = Json::array();
    if (c.conflict) {
      const Json& file_project = c.file.project.rows[0][*kvx::column_index(c.file.project.columns, "updated_at")];
      conflicts.push_back({{"table", "variation_items"}, {"uuid", line_uuid}, {"label", c.conflict},
                           {"localUpdated", here}, {"incomingUpdated", file_project}});
    }
    EXPECT_EQ(r["conflicts"], conflicts) << c.name;
    EXPECT_EQ(sql(line), c.line) << c.name;
  }
  EXPECT_EQ(sql("SELECT imported_by FROM schedules"), std::to_string(admin_id));
}

// Every table of a project file by its merge rule: one row edited here, in
// the file, and on both sides, merged into the project the file came from.
// An edit made here stays unless the file's row is the later by its own
// time; the file's is taken or named as a conflict; nothing goes back to the
// common state unreported.
TEST_F(ProjectFilesTest, EveryTableKeepsAnEditOfEitherSideOrReportsAConflict) {
  auto conn = workspace_connection(state);
  ASSERT_TRUE(conn);
  // Each rule fits the table's columns: a time of its own needs a uuid to match by.
  for (const kvx::TableRule& r : kvx::kMergeRules) {
    const auto columns = *kvx::table_columns(**conn, kvx::workspace_table_of(r.table));
    auto has = [&](std::string_view name) {
      return std::any_of(columns.begin(), columns.end(), [&](const kvx::ColumnInfo& c) { return c.name == name; });
    };
    ASSERT_FALSE(columns.empty()) << r.table;
    switch (r.rule) {
      case kvx::MergeRule::ByTime: EXPECT_TRUE(has("uuid") && has("updated_at")) << r.table; break;
      case kvx::MergeRule::ByRowContent: EXPECT_TRUE(has("uuid") && !has("updated_at")) << r.table; break;
      case kvx::MergeRule::ByParentContent:
      case kvx::MergeRule::ByProjectContent: EXPECT_FALSE(has("uuid")) << r.table; break;
      case kvx::MergeRule::Shared: EXPECT_TRUE(has("uuid")) << r.table; break;
    }
  }

  // A demo project, nothing of it issued, with a row in each table it leaves empty.
  const std::int32_t demo = ok("add_demo_projects")[0].get<std::int32_t>();
  sql(fmt::format("UPDATE periods SET status = 'draft' WHERE project_id = {}", demo));
  sql(fmt::format("UPDATE variations SET status = 'pending' WHERE project_id = {}", demo));
  sql(fmt::format("UPDATE sc_certificates SET status = 'draft' WHERE subcontract_id IN (SELECT id FROM subcontracts "
                  "WHERE project_id = {})", demo));
  const std::string p = std::to_string(demo);
  for (const std::string& text : rows_for_every_table(p)) ASSERT_EQ(sql(text), "") << text;
  // The common export both sides descend from; each table starts from one of its own.
  auto common = kvx::read_kvx_archive(export_to("common.kvx", demo));
  ASSERT_TRUE(common) << common.error().message;
  // An edit by one side: a text gains the side's name (a JSON object text a
  // key of it), a number one or two.
  auto edited = [](const Json& v, const char* side) {
    if (!v.is_string()) return Json(v.get<std::int64_t>() + (side[0] == 'A' ? 1 : 2));
    Json object = Json::parse(v.get<std::string>(), nullptr, false);
    if (object.is_object()) return Json((object["edited"] = side, object.dump()));
    return Json(v.get<std::string>() + " " + side);
  };
  const std::string here_time = "2090-01-01T00:00:00+00:00", file_time = "2095-01-01T00:00:00+00:00";
  std::vector<std::string> covered, without_rows;
  for (const kvx::TableRule& r : kvx::kMergeRules) {
    if (r.rule == kvx::MergeRule::Shared) continue;
    common = kvx::read_kvx_archive(export_to("common.kvx", demo));
    ASSERT_TRUE(common) << common.error().message;
    const kvx::TableData& data = common->tables.at(std::string(r.table));
    if (data.rows.empty()) {
      without_rows.emplace_back(r.table);
      continue;
    }
    const std::string ws(kvx::workspace_table_of(r.table));
    const auto columns = *kvx::table_columns(**conn, ws);
    const bool has_pk = std::any_of(columns.begin(), columns.end(), [](const kvx::ColumnInfo& c) { return c.pk; });
    // The column edited: the first plain text or whole number that takes an
    // edit. The row here: by its key, or by all else it holds (a row without a
    // uuid comes back under a new id when its group is taken from the file).
    const bool content = r.rule != kvx::MergeRule::ByTime && r.rule != kvx::MergeRule::ByRowContent;
    const auto place = first_editable_place(
        **conn, data, ws, r.rule == kvx::MergeRule::ByTime,
        [&](const kvx::ColumnInfo& k, const std::string& c) {
          return content ? (k.name != c && k.name != "id") : (has_pk ? k.pk : k.name != c);
        },
        [&](const std::string& text) { return sql(text); },
        [&](const Json& v, char side) { return edited(v, side == 'A' ? "A" : "B"); });
    const std::size_t row_at = place ? place->row : 0;
    auto at = [&](const std::string& column) { return data.rows[row_at][*kvx::column_index(data.columns, column)]; };
    std::optional<std::string> column;
    std::string where;
    Json original;
    if (place) {
      column = place->column;
      original = place->original;
      where = place->where;
    }
    if (!column) {
      without_rows.emplace_back(r.table);
      continue;
    }
    covered.emplace_back(r.table);
    const bool timed = r.rule == kvx::MergeRule::ByTime;
    const Json time = timed ? at("updated_at") : Json();
    const std::string value_sql =
        fmt::format("SELECT {} FROM {} WHERE {}", kvx::sql_name(*column), kvx::sql_name(ws), where);
    struct Side {
      const char* name;
      bool here, file;
    };
    for (const Side side : {Side{"only here", true, false}, Side{"only in the file", false, true}, Side{"both", true, true}}) {
      const std::string what = std::string(r.table) + ", " + side.name;
      auto set_here = [&](const Json& v, const Json& t) {
        std::string set = fmt::format("{} = {}", kvx::sql_name(*column), sql_literal(v));
        if (timed) set += fmt::format(", updated_at = {}", sql_literal(t));
        EXPECT_EQ(sql(fmt::format("UPDATE {} SET {} WHERE {}", kvx::sql_name(ws), set, where)), "") << what;
      };
      set_here(side.here ? edited(original, "A") : original, side.here ? Json(here_time) : time);
      // The file comes by an exchange of its own, from a copy that holds the common one.
      kvx::ProjectDump file = *common;
      const Json exchange = common->manifest["exchange"];
      file.manifest["exchange"] = new_ulid();
      file.manifest["exchanges"] = Json::array({file.manifest["exchange"], exchange});
      kvx::TableData& t = file.tables.at(std::string(r.table));
      if (side.file) {
        t.rows[row_at][*kvx::column_index(t.columns, *column)] = edited(original, "B");
        if (timed) t.rows[row_at][*kvx::column_index(t.columns, "updated_at")] = file_time;
      }
      Json report = merge(write_dump(file, "side.kvx"), demo);
      ASSERT_FALSE(report.contains("kind")) << what << ": " << report.dump();
      const bool conflict = std::any_of(report["conflicts"].begin(), report["conflicts"].end(),
                                        [&](const Json& c) { return c["table"] == ws; });
      const std::string now = sql(value_sql);
      // No row of any table is lost or doubled on the way.
      const kvx::ProjectDump after = dump_of(demo);
      for (const auto& [key, table] : common->tables) {
        if (!kvx::is_known_table_key(key)) continue;  // the conflicts left open, beside the tables
        EXPECT_EQ(after.tables.at(key).rows.size(), table.rows.size()) << what << ": " << key;
      }
      EXPECT_EQ(report["warnings"], Json::array()) << what << report["conflicts"].dump();
      const std::string ours = edited(original, "A").is_string() ? edited(original, "A").get<std::string>()
                                                                 : edited(original, "A").dump();
      const std::string theirs = edited(original, "B").is_string() ? edited(original, "B").get<std::string>()
                                                                   : edited(original, "B").dump();
      // Here only: kept (a row of its own time changed here later is named
      // as a conflict). In the file only: taken. Both: the later time wins,
      // and without times the rows are a conflict, the edit here kept.
      if (side.here && !side.file) {
        EXPECT_EQ(now, ours) << what;
        EXPECT_EQ(conflict, timed) << what << ": " << report["conflicts"].dump();
      }
      if (!side.here && side.file) {
        EXPECT_EQ(now, theirs) << what;
        EXPECT_FALSE(conflict) << what << ": " << report["conflicts"].dump();
      }
      if (side.here && side.file) {
        EXPECT_EQ(now, timed ? theirs : ours) << what;
        EXPECT_EQ(conflict, !timed) << what << ": " << report["conflicts"].dump();
      }
    }
    sql(fmt::format("UPDATE {} SET {} = {}{} WHERE {}", kvx::sql_name(ws), kvx::sql_name(*column), sql_literal(original),
                    timed ? ", updated_at = " + sql_literal(time) : "", where));
  }
  // Every table but the shared ones is edited, but for an item's codes, whose
  // every column is a key or a reference: its rows only come and go.
  EXPECT_EQ(without_rows, (std::vector<std::string>{"boq_item_codes"}));
  EXPECT_EQ(covered.size() + without_rows.size(), kvx::kMergeRules.size() - kvx::kSharedKeys.size());
}

TEST_F(ProjectFilesTest, MergeLeavesCertifiedApplicationsAndOtherProjectsAlone) {
  seed_boq();
  std::int32_t item = std::stoi(sql("SELECT id FROM boq_items WHERE ref = 'B.1'"));
  std::int32_t period = std::stoi(sql(fmt::format(
      "INSERT INTO periods (uuid, project_id, no, cutoff, status, created_at, updated_at) "
      "VALUES ('{}', {}, 1, '2024-01-31', 'certified', 'n', 'n') RETURNING id", new_ulid(), project)));
  sql(fmt::format("INSERT INTO period_quantities (period_id, boq_item_id, sub_qty_s, appr_qty_s) "
                  "VALUES ({}, {}, 10000, 10000)", period, item));
  kvx::ProjectDump dump = dump_of(project);
  auto& q = dump.tables["period_quantities"];
  q.rows[0][*kvx::column_index(q.columns, "appr_qty_s")] = 99990000;
  auto& periods = dump.tables["periods"];
  periods.rows[0][*kvx::column_index(periods.columns, "updated_at")] = "2040-01-01";
  periods.rows[0][*kvx::column_index(periods.columns, "notes")] = "changed";
  // A bill of the file that carries another project's uuid.
  std::int32_t other = add_project("P9");
  std::int32_t their_bill = add_bill(other, "9");
  auto& bills = dump.tables["bills"];
  bills.rows[0][*kvx::column_index(bills.columns, "uuid")] = sql(fmt::format("SELECT uuid FROM bills WHERE id = {}", their_bill));
  bills.rows[0][*kvx::column_index(bills.columns, "updated_at")] = "2040-01-01";
  bills.rows[0][*kvx::column_index(bills.columns, "name")] = "Taken over";

  std::string theirs = sql(fmt::format("SELECT uuid, no, name, project_id, updated_at FROM bills WHERE id = {}", their_bill));
  Json r = merge(write_dump(dump, "locked.kvx"), project, Json::array({periods.rows[0][1]}));
  EXPECT_EQ(r["lockedSkipped"], 2);  // the certified period and its quantity, forced or not
  EXPECT_EQ(sql(fmt::format("SELECT notes, status FROM periods WHERE id = {}", period)), "|certified");
  EXPECT_EQ(sql(fmt::format("SELECT appr_qty_s FROM period_quantities WHERE period_id = {}", period)), "10000");
  EXPECT_EQ(sql(fmt::format("SELECT uuid, no, name, project_id, updated_at FROM bills WHERE id = {}", their_bill)),
            theirs);
  EXPECT_EQ(sql(fmt::format("SELECT COUNT(*) FROM bills WHERE project_id = {} AND name = 'Taken over'", project)), "1");
}

TEST_F(ProjectFilesTest, CopyProjectCopiesTheBoqAndMembersUnderFreshUuids) {
  seed_boq();
  std::int32_t owner = add_user("owner", {"estimator"});
  std::int32_t m1 = add_member("m1", project);
  std::int32_t m2 = add_member("m2", project);
  sql(fmt::format("INSERT INTO project_members (project_id, user_id, role) VALUES ({}, {}, 'owner')", project, owner));
  Json copy = ok("copy_project", {{"id", project}, {"code", " P1-COPY "}, {"name", "Project P1 (copy)"}});
  std::int32_t id = copy["id"];
  EXPECT_EQ(copy["code"], "P1-COPY");
  EXPECT_EQ(copy["version"], 1);
  EXPECT_NE(copy["uuid"], sql(fmt::format("SELECT uuid FROM projects WHERE id = {}", project)));
  // Same bill of quantities, every uuid fresh.
  auto without_uuid = [&](std::int32_t p) {
    return sql(fmt::format("SELECT b.no, i.ref, COALESCE(x.ref, '-'), i.qty_s, i.rate_s FROM boq_items i "
                           "JOIN bills b ON b.id = i.bill_id LEFT JOIN boq_items x ON x.id = i.parent_id "
                           "WHERE i.project_id = {} AND b.project_id = {} ORDER BY i.ref", p, p));
  };
  EXPECT_EQ(without_uuid(id), without_uuid(project));
  EXPECT_EQ(view(id)["totals"], view(project)["totals"]);
  EXPECT_EQ(sql(fmt::format("SELECT COUNT(*) FROM boq_items a JOIN boq_items b ON a.uuid = b.uuid "
                            "WHERE a.project_id = {} AND b.project_id = {}", id, project)),
            "0");
  EXPECT_EQ(sql(fmt::format("SELECT user_id, role FROM project_members WHERE project_id = {} ORDER BY user_id", id)),
            fmt::format("{}|owner\n{}|owner\n{}|member\n{}|member", admin_id, owner, m1, m2));
  EXPECT_EQ(sql(fmt::format("SELECT action, json_extract(before, '$.fromProjectId') FROM audit_events "
                            "WHERE project_id = {} ORDER BY id", id)),
            fmt::format("import_kvx|NULL\ncopy|{}", project));

  // Called by a member: that member becomes an owner of the copy.
  sign_in(m1);
  std::int32_t by_member = ok("copy_project", {{"id", project}, {"code", "P1-M"}, {"name", "By member"}})["id"];
  EXPECT_EQ(sql(fmt::format("SELECT role FROM project_members WHERE project_id = {} AND user_id = {}", by_member, m1)),
            "owner");
  sign_in(admin_id);
  EXPECT_EQ(error("copy_project", {{"id", project}, {"code", "P1-COPY"}, {"name", "x"}}),
            error_of("invalid", "That project code is already used."));
  EXPECT_EQ(error("copy_project", {{"id", project}, {"code", " "}, {"name", "x"}}),
            error_of("invalid", "Give the project a code and a name."));
}

// The copy writes the application quantities and lines, UDF values and
// schedule rows from their own rows: the same rows and report as the import
// of the project's dump, down to a row whose item is another project's.
TEST_F(ProjectFilesTest, ACopyWritesWhatTheImportOfItsDumpWrites) {
  seed_boq();
  const std::string items = fmt::format("SELECT id FROM boq_items WHERE project_id = {} ORDER BY ref", project);
  const std::int32_t a1 = std::stoi(sql(items + " LIMIT 1 OFFSET 1"));
  const std::int32_t b1 = std::stoi(sql(items + " LIMIT 1 OFFSET 3"));
  const std::int32_t ipc = started(project, "2025-01-31");
  quantities(ipc, Json::array({edit(a1, "sub", "qty", "1.5"), edit(b1, "sub", "qty", "2")}));
  const std::int32_t other = add_valued_project("P9");
  const std::int32_t stray = add_item(other, add_bill(other, "9"), {.ref = "Z"});
  sql(fmt::format("INSERT INTO period_quantities (period_id, boq_item_id, sub_qty_s) VALUES ({}, {}, 7)", ipc, stray));
  sql(fmt::format("INSERT INTO udfs (uuid, project_id, name, type, created_at, updated_at) "
                  "VALUES ('{}', {}, 'Zone', 'text', 'now', 'now')", new_ulid(), project));
  sql(fmt::format("INSERT INTO udf_values (udf_id, item_id, value) SELECT u.id, {}, 'North' FROM udfs u", a1));
  sql(fmt::format("INSERT INTO schedules (uuid, project_id, source_file, name, imported_at) "
                  "VALUES ('{}', {}, 'plan.xer', 'Plan', 'now')", new_ulid(), project));
  sql("INSERT INTO schedule_relationships (schedule_id, pred_ext, succ_ext, kind, lag_h_s) "
      "SELECT id, 'A10', 'A20', 'FS', 8 FROM schedules");

  const kvx::ProjectDump dump = dump_of(project);
  auto conn = workspace_connection(state);
  Connection& c = **conn;
  ASSERT_TRUE(c.exec("BEGIN IMMEDIATE"));
  auto imported = kvx::import_as_new_project(c, admin_id, dump, root(), "IMP", "Imported");
  auto copied = kvx::copy_as_new_project(c, admin_id, project, "Tester", root(), "CPY", "Copied");
  ASSERT_TRUE(c.exec("COMMIT"));
  ASSERT_TRUE(imported) << imported.error().message;
  ASSERT_TRUE(copied) << copied.error().message;
  Json expected = record_json(*imported), got = record_json(*copied);
  expected.erase("projectId");
  got.erase("projectId");
  EXPECT_EQ(got, expected);
  EXPECT_EQ(expected["warnings"],
            Json::array({"A row of period_quantities refers to data that is not in the file and was left out."}));

  auto rows_of = [&](std::int32_t id) {
    return sql(fmt::format(
        "SELECT 'q', p.no, i.ref, q.sub_qty_s, q.appr_qty_s, q.sub_value_c, q.appr_value_c FROM period_quantities q "
        "JOIN periods p ON p.id = q.period_id JOIN boq_items i ON i.id = q.boq_item_id "
        "WHERE p.project_id = {0} AND i.project_id = {0} "
        "UNION ALL SELECT 'l', p.no, i.ref, l.qty_s, l.rate_s, l.sub_value_c, b.no FROM period_lines l "
        "JOIN periods p ON p.id = l.period_id JOIN boq_items i ON i.id = l.boq_item_id JOIN bills b ON b.id = l.bill_id "
        "WHERE p.project_id = {0} AND i.project_id = {0} AND b.project_id = {0} "
        "UNION ALL SELECT 'u', u.name, i.ref, v.value, 0, 0, 0 FROM udf_values v JOIN udfs u ON u.id = v.udf_id "
        "JOIN boq_items i ON i.id = v.item_id WHERE u.project_id = {0} AND i.project_id = {0} "
        "UNION ALL SELECT 'r', s.name, r.pred_ext, r.succ_ext, r.kind, r.lag_h_s, 0 FROM schedule_relationships r "
        "JOIN schedules s ON s.id = r.schedule_id WHERE s.project_id = {0} ORDER BY 1, 2, 3, 4",
        id));
  };
  const std::string original = rows_of(project);
  EXPECT_EQ(rows_of(imported->project_id), original);
  EXPECT_EQ(rows_of(copied->project_id), original);
  EXPECT_NE(original.find("q|1|A.1|15000"), std::string::npos) << original;
  EXPECT_NE(original.find("r|Plan|A10|A20|FS|8"), std::string::npos) << original;
}


// An import in parts with the test's hook at the end of every part, taken
// off again however the test ends.
class PartHook {
 public:
  explicit PartHook(std::function<Result<void>(int)> hook) { kvx::WriteParts::set_test_hook(std::move(hook)); }
  ~PartHook() { kvx::WriteParts::set_test_hook({}); }
  PartHook(const PartHook&) = delete;
  PartHook& operator=(const PartHook&) = delete;
};

class ImportPartsTest : public ProjectFilesTest {
 protected:
  // A project of bills, nested items and an application with quantities.
  kvx::ProjectDump seeded_dump() {
    seed_boq();
    const std::string items = fmt::format("SELECT id FROM boq_items WHERE project_id = {} ORDER BY ref", project);
    const std::int32_t ipc = started(project, "2025-01-31");
    quantities(ipc, Json::array({edit(std::stoi(sql(items + " LIMIT 1 OFFSET 1")), "sub", "qty", "1.5"),
                                 edit(std::stoi(sql(items + " LIMIT 1 OFFSET 3")), "sub", "qty", "2")}));
    return dump_of(project);
  }

  // The number of rows of every table of the workspace (the projects among
  // them, marked or not), here or in the file `in`. A full-text index is
  // counted by its entries and checked against its rows here; the tables it
  // keeps them in are arranged anew as rows go.
  std::string rows_held(const fs::path* in = nullptr) {
    auto run = [&](const std::string& text) { return in ? query_file(*in, text) : sql(text); };
    std::string counted;
    std::istringstream tables(run(
        "SELECT name FROM sqlite_schema t WHERE type = 'table' AND name NOT LIKE 'sqlite%' AND NOT EXISTS (SELECT 1 "
        "FROM sqlite_schema v WHERE v.sql LIKE 'CREATE VIRTUAL TABLE%' AND t.name LIKE v.name || '\\_%' ESCAPE '\\') "
        "ORDER BY name"));
    for (std::string table; std::getline(tables, table);) {
      counted += fmt::format("{}SELECT '{}', COUNT(*) FROM \"{}\"", counted.empty() ? "" : " UNION ALL ", table, table);
    }
    std::string checked;
    if (!in) {
      std::istringstream indexes(sql("SELECT name FROM sqlite_schema WHERE sql LIKE 'CREATE VIRTUAL TABLE%' ORDER BY name"));
      for (std::string index; std::getline(indexes, index);) {
        checked += sql(fmt::format("INSERT INTO \"{0}\" (\"{0}\") VALUES ('integrity-check')", index));
      }
    }
    return run(counted) + checked;
  }

  // The codes of the projects the EPS tree lists.
  std::multiset<std::string> listed_codes() {
    std::multiset<std::string> codes;
    const Json tree = ok("get_eps_tree");
    for (const Json& p : tree["projects"]) codes.insert(p["code"].get<std::string>());
    return codes;
  }

  Result<kvx::MergeReport> import_in_parts(const kvx::ProjectDump& dump, const std::string& code) {
    auto conn = workspace_connection(state);
    EXPECT_TRUE(conn);
    // Two rows to a part, so that every table spans parts.
    return kvx::import_new_project_in_parts(**conn, admin_id, dump, root(), code, "Imported", 2);
  }

  Result<kvx::MergeReport> copy_in_parts(Connection& conn, std::int32_t source, const std::string& code) {
    return kvx::copy_new_project_in_parts(
        conn, admin_id, source, "Tester", root(), code, "Copied", [](std::int64_t) -> Result<void> { return kv::ok(); },
        2);
  }

  // The long writes made in parts, two rows to a part: the import of the
  // seeded project's dump and the copy of the project.
  struct LongWrite {
    const char* what;
    std::function<Result<kvx::MergeReport>(Connection&, const std::string& code)> run;
  };
  std::vector<LongWrite> long_writes(const kvx::ProjectDump& dump) {
    return {{"import",
             [this, &dump](Connection& conn, const std::string& code) {
               return kvx::import_new_project_in_parts(conn, admin_id, dump, root(), code, "Imported", 2);
             }},
            {"copy", [this](Connection& conn, const std::string& code) { return copy_in_parts(conn, project, code); }}};
  }
  Result<kvx::MergeReport> written(const LongWrite& write, const std::string& code) {
    auto conn = workspace_connection(state);
    EXPECT_TRUE(conn);
    return write.run(**conn, code);
  }

  // The number of the last part of the write.
  int parts_of(const LongWrite& write) {
    int parts = 0;
    PartHook hook([&](int part) -> Result<void> {
      parts = std::max(parts, part);
      return kv::ok();
    });
    auto done = written(write, fmt::format("COUNTED-{}", write.what));
    EXPECT_TRUE(done) << done.error().message;
    return parts;
  }

  // The rows of every table of the project's dump in a form that two copies
  // of one project share: an id as its place among the ids of its table, a
  // reference as the place of the row it names (as it stands when that row is
  // not in the dump), the uuids and the project left aside.
  std::map<std::string, std::multiset<std::string>> rows_as_placed(std::int32_t id) {
    const kvx::ProjectDump dump = dump_of(id);
    auto conn = workspace_connection(state);
    std::map<std::string, std::map<std::int64_t, std::size_t>> places;  // by workspace table
    for (const auto& [name, data] : dump.tables) {
      const auto at = kvx::column_index(data.columns, "id");
      if (!at) continue;
      std::vector<std::int64_t> ids;
      for (const Json& row : data.rows) {
        if (*at < row.size() && row[*at].is_number_integer()) ids.push_back(row[*at].get<std::int64_t>());
      }
      std::sort(ids.begin(), ids.end());
      auto& placed = places[std::string(kvx::workspace_table_of(name))];
      for (std::size_t i = 0; i < ids.size(); ++i) placed[ids[i]] = i;
    }
    std::map<std::string, std::multiset<std::string>> out;
    for (const auto& [name, data] : dump.tables) {
      const std::string ws(kvx::workspace_table_of(name));
      const auto fks = *kvx::table_foreign_keys(**conn, ws);
      auto& rows = out[name];
      for (const Json& row : data.rows) {
        Json shared = Json::array();
        for (std::size_t c = 0; c < data.columns.size() && c < row.size(); ++c) {
          const std::string& column = data.columns[c];
          std::string parent = column == "id" ? ws : "";
          for (const auto& [key, table] : fks) {
            if (key == column) parent = table;
          }
          if (column == "uuid" || parent == "projects") continue;
          const auto placed = places.find(parent);
          const auto at = placed == places.end() || !row[c].is_number_integer()
                              ? std::map<std::int64_t, std::size_t>::const_iterator()
                              : placed->second.find(row[c].get<std::int64_t>());
          if (placed != places.end() && row[c].is_number_integer() && at != placed->second.end()) {
            shared.push_back(fmt::format("#{}", at->second));
          } else {
            shared.push_back(row[c]);
          }
        }
        rows.insert(shared.dump());
      }
    }
    return out;
  }
};

// Made in parts, the import writes what the one transaction writes, and the
// project is shown with its owner.
TEST_F(ImportPartsTest, AnImportInPartsWritesWhatOneTransactionWrites) {
  const kvx::ProjectDump dump = seeded_dump();
  int parts = 0;
  Result<kvx::MergeReport> in_parts = [&] {
    PartHook hook([&](int part) -> Result<void> {
      parts = std::max(parts, part);
      return kv::ok();
    });
    return import_in_parts(dump, "PARTS");
  }();
  ASSERT_TRUE(in_parts) << in_parts.error().message;
  EXPECT_GT(parts, 4);
  auto conn = workspace_connection(state);
  ASSERT_TRUE((*conn)->exec("BEGIN IMMEDIATE"));
  auto whole = kvx::import_as_new_project(**conn, admin_id, dump, root(), "WHOLE", "Imported");
  ASSERT_TRUE((*conn)->exec("COMMIT"));
  ASSERT_TRUE(whole) << whole.error().message;
  Json expected = record_json(*whole), got = record_json(*in_parts);
  expected.erase("projectId");
  got.erase("projectId");
  EXPECT_EQ(got, expected);
  auto items = [&](std::int32_t id) {
    return sql(fmt::format("SELECT i.ref, COALESCE(p.ref, '-'), i.qty_s, i.rate_s, q.sub_qty_s FROM boq_items i "
                           "LEFT JOIN boq_items p ON p.id = i.parent_id LEFT JOIN period_quantities q "
                           "ON q.boq_item_id = i.id WHERE i.project_id = {} ORDER BY i.ref", id));
  };
  EXPECT_EQ(items(in_parts->project_id), items(whole->project_id));
  EXPECT_EQ(sql(fmt::format("SELECT p.deleted_at IS NULL, m.role FROM projects p JOIN project_members m "
                            "ON m.project_id = p.id WHERE p.id = {}", in_parts->project_id)),
            "1|owner");
  EXPECT_EQ(listed_codes().count("PARTS"), 1u);
}

// Made in parts, the copy of a project with rows in every table writes each
// table as the copy in one transaction writes it, answers the same and
// writes the same audit row; what its last part adds is written once the
// project is shown.
TEST_F(ImportPartsTest, ACopyInPartsWritesWhatOneTransactionWrites) {
  const std::int32_t demo = ok("add_demo_projects")[0].get<std::int32_t>();
  for (const std::string& text : rows_for_every_table(std::to_string(demo))) ASSERT_EQ(sql(text), "") << text;
  auto conn = workspace_connection(state);
  ASSERT_TRUE(conn);
  int parts = 0;
  std::string shown_last;
  Result<kvx::MergeReport> in_parts = [&] {
    PartHook hook([&](int part) -> Result<void> {
      parts = std::max(parts, part);
      return kv::ok();
    });
    return kvx::copy_new_project_in_parts(
        **conn, admin_id, demo, "Tester", root(), "PARTS", "Copied",
        [&](std::int64_t id) -> Result<void> {
          shown_last = query(**conn, fmt::format("SELECT code, deleted_at IS NULL FROM projects WHERE id = {}", id));
          return kv::ok();
        },
        3);
  }();
  ASSERT_TRUE(in_parts) << in_parts.error().message;
  EXPECT_GT(parts, 100);
  EXPECT_EQ(shown_last, "PARTS|1");
  ASSERT_TRUE((*conn)->exec("BEGIN IMMEDIATE"));
  auto whole = kvx::copy_as_new_project(**conn, admin_id, demo, "Tester", root(), "WHOLE", "Copied");
  ASSERT_TRUE((*conn)->exec("COMMIT"));
  ASSERT_TRUE(whole) << whole.error().message;
  Json expected = record_json(*whole), got = record_json(*in_parts);
  expected.erase("projectId");
  got.erase("projectId");
  EXPECT_EQ(got, expected);

  const auto copied = rows_as_placed(in_parts->project_id), reference = rows_as_placed(whole->project_id);
  ASSERT_EQ(copied.size(), reference.size());
  for (const auto& [table, rows] : reference) {
    SCOPED_TRACE(table);
    EXPECT_EQ(copied.at(table), rows);
  }
  // Every table the demo's file holds has rows in the copy.
  for (const auto& [table, data] : dump_of(demo).tables) {
    if (!data.rows.empty()) EXPECT_FALSE(copied.at(table).empty()) << table;
  }
  auto project_of = [&](std::int32_t id) {
    return sql(fmt::format(
        "SELECT p.name, p.eps_node_id, p.client, p.currency, p.status, p.data_date, p.deleted_at, "
        "(SELECT group_concat(user_id || ':' || role) FROM project_members WHERE project_id = p.id), "
        "(SELECT group_concat(a.user_id || ':' || a.entity || ':' || (a.entity_id = p.id) || ':' || a.action || ':' || "
        "json_remove(a.after, '$.from.exported_at'), ';') FROM audit_events a WHERE a.project_id = p.id) "
        "FROM projects p WHERE p.id = {}",
        id));
  };
  const std::string whole_project = project_of(whole->project_id);
  EXPECT_EQ(project_of(in_parts->project_id), whole_project);
  EXPECT_NE(whole_project.find("import_kvx"), std::string::npos) << whole_project;
}

// A failure at any part, the first, one between and the last, of an import
// or a copy leaves every table of the workspace as it was.
TEST_F(ImportPartsTest, ALongWriteThatFailsAtAnyPartLeavesNothingOfItBehind) {
  const kvx::ProjectDump dump = seeded_dump();
  for (const LongWrite& write : long_writes(dump)) {
    SCOPED_TRACE(write.what);
    const int parts = parts_of(write);
    ASSERT_GT(parts, 4);
    const std::string before = rows_held();
    for (const int fault : {1, parts / 2, parts}) {
      SCOPED_TRACE(fault);
      PartHook hook([&](int part) -> Result<void> {
        if (part == fault) return fail(CommandError::database("The disk is full."));
        return kv::ok();
      });
      auto done = written(write, "FAILED");
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error().message, "The disk is full.");
      EXPECT_EQ(rows_held(), before);
    }
  }
}

// A process stopped between two parts of an import or a copy leaves the
// project marked in the file; the next opening of the workspace removes it
// with every row of it.
TEST_F(ImportPartsTest, AWorkspaceOpenedAfterALongWriteWasStoppedRemovesWhatItLeft) {
  const kvx::ProjectDump dump = seeded_dump();
  fs::path open_file = file("Test.kvxdb");
  for (const LongWrite& write : long_writes(dump)) {
    SCOPED_TRACE(write.what);
    const std::string before = rows_held();
    // What a kill at the end of the third part leaves: the file as the first
    // two parts committed it.
    const fs::path stopped = file(fmt::format("Stopped-{}.kvxdb", write.what));
    {
      PartHook hook([&](int part) -> Result<void> {
        if (part != 3) return kv::ok();
        Connection source = raw_connection(open_file);
        if (auto copied = copy_database(source, stopped); !copied) {
          return fail(CommandError::database(copied.error().message));
        }
        return kv::ok();
      });
      ASSERT_TRUE(written(write, "STOPPED"));
    }
    ASSERT_EQ(query_file(stopped, "SELECT code, deleted_at FROM projects WHERE deleted_at = 'importing'"),
              "STOPPED|importing");
    ASSERT_NE(rows_held(&stopped), before);
    close_workspace_file(state);
    ASSERT_EQ(call("open_workspace", {{"path", stopped.string()}}).status, Reply::Status::Ok);
    open_file = stopped;
    EXPECT_EQ(rows_held(), before);
  }
}

// A change another writer sends while an import or a copy holds a part goes
// in before the next part begins; the copy holds the project as it was read,
// before the change.
TEST_F(ImportPartsTest, AnotherWritersChangeGoesInBetweenTheLongWritesParts) {
  const kvx::ProjectDump dump = seeded_dump();
  auto conn = workspace_connection(state);
  ASSERT_TRUE(conn);
  auto quantities_of = [&](std::int32_t id) {
    return sql(fmt::format("SELECT i.ref, q.sub_qty_s FROM period_quantities q JOIN boq_items i ON i.id = "
                           "q.boq_item_id WHERE i.project_id = {} ORDER BY i.ref", id));
  };
  for (const LongWrite& write : long_writes(dump)) {
    SCOPED_TRACE(write.what);
    const std::string quantities_before = quantities_of(project);
    const std::string code = fmt::format("BESIDE-{}", write.what);
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    std::string seen;
    std::size_t listed_while_written = 1;
    std::thread writer([&] {
      {
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, test::kHangGuard, [&] { return holding; })) return;
      }
      sql(fmt::format("UPDATE projects SET name = 'Renamed {}' WHERE id = {}", write.what, project));
      sql(fmt::format("UPDATE period_quantities SET sub_qty_s = sub_qty_s + 1 WHERE period_id IN "
                      "(SELECT id FROM periods WHERE project_id = {})", project));
    });
    Result<kvx::MergeReport> done = [&] {
      PartHook hook([&](int part) -> Result<void> {
        if (part == 2) {
          {
            std::lock_guard lock(mutex);
            holding = true;
          }
          changed.notify_all();
          // The writer stands at the lock this part holds.
          const auto until = std::chrono::steady_clock::now() + test::kHangGuard;
          while (write_turns::asking_now() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        }
        if (part == 3) {
          seen = query(**conn, fmt::format("SELECT name FROM projects WHERE id = {}", project));
          // No list shows the project before its last part.
          listed_while_written = listed_codes().count(code);
        }
        return kv::ok();
      });
      return write.run(**conn, code);
    }();
    writer.join();
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(seen, fmt::format("Renamed {}", write.what));
    EXPECT_EQ(listed_while_written, 0u);
    EXPECT_EQ(listed_codes().count(code), 1u);
    EXPECT_EQ(quantities_of(done->project_id), quantities_before);
    EXPECT_NE(quantities_of(project), quantities_before);
  }
}

// A merge's hook at its stages, taken off again however the test ends.
class MergeStageHook {
 public:
  explicit MergeStageHook(std::function<Result<void>(MergeStage)> hook) { set_merge_test_hook(std::move(hook)); }
  ~MergeStageHook() { set_merge_test_hook({}); }
  MergeStageHook(const MergeStageHook&) = delete;
  MergeStageHook& operator=(const MergeStageHook&) = delete;
};

class MergePlanTest : public ProjectFilesTest {
 protected:
  std::int32_t item(const char* ref) {
    return std::stoi(sql(fmt::format("SELECT id FROM boq_items WHERE project_id = {} AND ref = '{}'", project, ref)));
  }

  // A file of the project and the project here gone apart every way a merge
  // writes: an item changed in the file (updated), an item only in the file
  // (inserted), a cost category gone from the file (the project's categories
  // taken from it: deleted and written again), an item's description changed
  // here later (a conflict of its own time) and the draft application's
  // quantities changed on both sides (a conflict of its group).
  std::string diverged_file() {
    seed_boq();
    sql(fmt::format("UPDATE boq_items SET updated_at = '2024-01-01T00:00:00+00:00' WHERE project_id = {}", project));
    sql(fmt::format("INSERT INTO cost_categories (project_id, key, name) VALUES ({0}, 'site', 'Site costs'), "
                    "({0}, 'plant', 'Plant')",
                    project));
    ipc = started(project, "2025-01-31");
    quantities(ipc, Json::array({edit(item("A.1"), "sub", "qty", "1.5"), edit(item("B.1"), "sub", "qty", "2")}));
    auto dump = kvx::read_kvx_archive(export_to("common.kvx", project));
    EXPECT_TRUE(dump);
    kvx::TableData& items = dump->tables.at("boq_items");
    auto at = [](const kvx::TableData& t, std::string_view column) { return *kvx::column_index(t.columns, column); };
    Json added;
    for (Json& row : items.rows) {
      if (row[at(items, "ref")] == "A.1") {
        row[at(items, "qty_s")] = 20000;
        row[at(items, "updated_at")] = "2095-01-01T00:00:00+00:00";
      }
      if (row[at(items, "ref")] == "A.2") added = row;
    }
    added[at(items, "id")] = 999999;
    added[at(items, "uuid")] = new_ulid();
    added[at(items, "ref")] = "A.3";
    items.rows.push_back(added);
    kvx::TableData& categories = dump->tables.at("cost_categories");
    Json kept = Json::array();
    for (const Json& row : categories.rows) {
      if (row[at(categories, "key")] != "plant") kept.push_back(row);
    }
    categories.rows = std::move(kept);
    kvx::TableData& quantities_of = dump->tables.at("period_quantities");
    for (Json& row : quantities_of.rows) {
      if (row[at(quantities_of, "boq_item_id")] == item("A.1")) row[at(quantities_of, "sub_qty_s")] = 30000;
    }
    sql(fmt::format("UPDATE boq_items SET description = 'Changed here', updated_at = '2090-01-01T00:00:00+00:00' "
                    "WHERE id = {}",
                    item("B.1")));
    quantities(ipc, Json::array({edit(item("B.1"), "sub", "qty", "3")}));
    return write_dump(*dump, "diverged.kvx");
  }

  // Every row of every table of the open workspace, but the times a write
  // stamps as it commits (a project's, an audit row's).
  std::string every_table() {
    std::string out;
    const std::string tables = sql(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' AND sql NOT LIKE "
        "'CREATE VIRTUAL%' ORDER BY name");
    std::istringstream names(tables);
    for (std::string table; std::getline(names, table);) {
      std::string columns;
      const std::string listed = sql(fmt::format("SELECT name FROM pragma_table_info('{}') ORDER BY cid", table));
      std::istringstream each(listed);
      int n = 0;
      for (std::string column; std::getline(each, column); ++n) {
        const bool stamped = (table == "projects" && column == "updated_at") || (table == "audit_events" && column == "at");
        columns += (n ? ", " : "") + (stamped ? std::string("'now'") : kvx::sql_name(column));
      }
      std::string order;
      for (int i = 1; i <= n; ++i) order += fmt::format("{}{}", i > 1 ? ", " : "", i);
      out += "== " + table + "\n" + sql(fmt::format("SELECT {} FROM {} ORDER BY {}", columns, kvx::sql_name(table), order)) + "\n";
    }
    return out;
  }

  std::int32_t ipc = 0;
};

// The merge worked out ahead and written in one short transaction writes, in
// every table, what the merge read and written in one transaction writes,
// and a conflict of a group leaves the group's common state where it was.
TEST_F(MergePlanTest, AMergeWorkedOutAheadWritesWhatTheMergeInOneTransactionWrites) {
  const std::string path = diverged_file();
  const std::string common_state = sql(
      "SELECT owner, digest FROM project_file_bases WHERE table_name = 'period_quantities' ORDER BY owner");
  ASSERT_NE(common_state, "");
  {
    auto conn = workspace_connection(state);
    ASSERT_TRUE(copy_database(**conn, file("Whole.kvxdb")));
  }
  int planned = 0;
  Json ahead;
  {
    MergeStageHook hook([&](MergeStage stage) -> Result<void> {
      planned += stage == MergeStage::Planned;
      return kv::ok();
    });
    ahead = merge(path, project);
  }
  ASSERT_FALSE(ahead.contains("kind")) << ahead.dump();
  EXPECT_EQ(planned, 1);
  EXPECT_GT(ahead["inserted"], 0);
  EXPECT_GT(ahead["updated"], 0);
  std::set<std::string> in_conflict;
  for (const Json& c : ahead["conflicts"]) in_conflict.insert(c["table"].get<std::string>());
  EXPECT_EQ(in_conflict, (std::set<std::string>{"boq_items", "period_quantities"})) << ahead.dump();
  EXPECT_EQ(sql(fmt::format("SELECT key FROM cost_categories WHERE project_id = {}", project)), "site");
  EXPECT_EQ(sql(fmt::format("SELECT ref, qty_s, description FROM boq_items WHERE project_id = {} AND ref IN "
                            "('A.1', 'A.3', 'B.1') ORDER BY ref",
                            project)),
            "A.1|20000|Item\nA.3|30000|Item\nB.1|12345|Changed here");
  EXPECT_EQ(sql("SELECT owner, digest FROM project_file_bases WHERE table_name = 'period_quantities' ORDER BY owner"),
            common_state);
  const std::string written_ahead = every_table();

  close_workspace_file(state);
  ASSERT_EQ(call("open_workspace", {{"path", file("Whole.kvxdb").string()}}).status, Reply::Status::Ok);
  sign_in(admin_id);
  GateContext gate;
  ASSERT_TRUE(run_session_gate(state, gate));
  const Args args("merge_kvx", Json::object());
  Call call_of{state, args, &gate};
  const kvx::RequiredParents required = *kvx::merge_required_parents(*gate.connection);
  const auto dump = kvx::read_kvx_archive(path, &required);
  ASSERT_TRUE(dump);
  auto whole = merge_project_file_in_one(call_of, *dump, project, version(project), {});
  ASSERT_TRUE(whole) << whole.error().message;
  EXPECT_EQ(record_json(*whole), ahead);
  EXPECT_EQ(every_table(), written_ahead);
}

// What another writer changes between the merge's plan and its write: a
// change of the project is the version refusal, with nothing merged; a
// change of what else the plan read works the plan out again; a change of
// another project, which goes in meanwhile without waiting for the lock,
// leaves the plan as it stands.
TEST_F(MergePlanTest, AChangeBetweenThePlanAndTheWriteIsRefusedOrPlannedAgain) {
  const std::string path = diverged_file();
  const std::int32_t other = add_valued_project("P2");
  struct Case {
    const char* what;
    std::function<void()> change;
    bool refused;
    int plans;
  };
  const fs::path workspace = file("Test.kvxdb");
  const std::string copy = file("Before.kvxdb").string();
  {
    auto conn = workspace_connection(state);
    ASSERT_TRUE(copy_database(**conn, copy));
  }
  const Case cases[] = {
      {"an edit of the project",
       [&] {
         sql(fmt::format("UPDATE boq_items SET description = 'Meanwhile' WHERE id = {}", item("A.2")));
         sql(fmt::format("UPDATE projects SET version = version + 1 WHERE id = {}", project));
       },
       true, 1},
      {"a shared row the plan read",
       [&] {
         sql("INSERT INTO subcontractors (uuid, name, created_at, updated_at) VALUES ('SUBMEANWHILE', 'Meanwhile', "
             "'t', 't')");
       },
       false, 2},
      {"an edit of another project, the lock free",
       [&] {
         Connection writer = raw_connection(workspace);
         ASSERT_TRUE(writer.exec("PRAGMA busy_timeout = 0"));
         ASSERT_TRUE(writer.exec(fmt::format("BEGIN IMMEDIATE; UPDATE projects SET name = 'Meanwhile', version = "
                                             "version + 1 WHERE id = {}; COMMIT",
                                             other)));
       },
       false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    close_workspace_file(state);
    fs::copy_file(copy, workspace, fs::copy_options::overwrite_existing);
    ASSERT_EQ(call("open_workspace", {{"path", workspace.string()}}).status, Reply::Status::Ok);
    sign_in(admin_id);
    int plans = 0;
    std::string after_change;
    Json merged;
    {
      MergeStageHook hook([&](MergeStage stage) -> Result<void> {
        if (stage != MergeStage::Planned || plans++ > 0) return kv::ok();
        c.change();
        after_change = every_table();
        return kv::ok();
      });
      merged = merge(path, project);
    }
    EXPECT_EQ(plans, c.plans);
    EXPECT_EQ(merged.contains("kind"), c.refused) << merged.dump();
    if (c.refused) {
      EXPECT_EQ(merged["kind"], "conflict");
      EXPECT_EQ(every_table(), after_change);
    } else {
      EXPECT_EQ(sql(fmt::format("SELECT qty_s FROM boq_items WHERE id = {}", item("A.1"))), "20000") << merged.dump();
    }
  }
  EXPECT_EQ(sql(fmt::format("SELECT name FROM projects WHERE id = {}", other)), "Meanwhile");
}

// A failure after the plan, or at the write before it commits, leaves every
// table as it was.
TEST_F(MergePlanTest, AMergeThatFailsAtItsWriteLeavesEveryTableAsItWas) {
  const std::string path = diverged_file();
  const std::string before = every_table();
  for (const MergeStage fault : {MergeStage::Planned, MergeStage::Applied}) {
    SCOPED_TRACE(static_cast<int>(fault));
    MergeStageHook hook([&](MergeStage stage) -> Result<void> {
      if (stage == fault) return fail(CommandError::database("The disk is full."));
      return kv::ok();
    });
    const Json refused = merge(path, project);
    EXPECT_EQ(refused["message"], "The disk is full.") << refused.dump();
    EXPECT_EQ(every_table(), before);
  }
}

}  // namespace
}  // namespace kv::testing
