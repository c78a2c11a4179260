// The BOQ workbook commands through the dispatcher: export, preview, import of
// a preview (with the bills it needs), the update import by item keys,
// appending rows, and the round trip of an export into a new project.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/ready_json.hpp"
#include "base/wire_text.hpp"
#include "commands/boq/import_wire.hpp"
#include "export/boq/workbook.hpp"
#include "import/zip_reader.hpp"
#include "repo/boq/items.hpp"
#include "repo/boq/view.hpp"
#include "repo/db_helpers.hpp"
#include "repo/projects/project_heading.hpp"
#include "support/boq_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/workbook_files.hpp"

namespace kv::testing {
namespace {

// Edits a workbook with openpyxl: argv[1] the file, argv[2] a JSON list of
// ["set", sheet, cell, value] and ["delete_col", sheet, index] operations.
constexpr const char* kEdit = R"PY(
import json, sys, openpyxl
path = sys.argv[1]
wb = openpyxl.load_workbook(path)
for op in json.loads(sys.argv[2]):
    ws = wb[op[1]]
    if op[0] == "set":
        ws[op[2]].value = op[3]
    elif op[0] == "delete_col":
        ws.delete_cols(op[2])
wb.save(path)
)PY";

Json sheet_row(std::optional<std::string> bill, const std::string& ref, const std::string& qty = "1",
         const std::string& rate = "2", bool sub = false, bool summary = false) {
  return Json{{"billNo", bill ? Json(*bill) : Json()}, {"ref", ref}, {"description", "Item " + ref},
              {"unit", "m"}, {"qty", qty}, {"rate", rate}, {"remarks", ""}, {"isSubItem", sub},
              {"isSummary", summary}};
}

class WorkbookCommands : public BoqTest {
 protected:
  void SetUp() override {
    BoqTest::SetUp();
    project = add_project("P1");
  }

  Json append(std::int32_t p, const Json& rows, std::optional<std::int32_t> bill = std::nullopt) {
    return change("append_boq_rows", p, {{"billId", bill ? Json(*bill) : Json()}, {"rows", rows}});
  }
  Json append_error(std::int32_t p, const Json& rows, std::optional<std::int32_t> bill = std::nullopt) {
    return change_error("append_boq_rows", p, {{"billId", bill ? Json(*bill) : Json()}, {"rows", rows}});
  }
  std::string rejected(std::string_view name, const Json& args) {
    Reply r = call(name, args);
    EXPECT_EQ(r.status, Reply::Status::Rejected) << r.value.dump();
    return r.value.is_string() ? r.value.get<std::string>() : r.value.dump();
  }
  void edit_file(const std::filesystem::path& path, const Json& ops) {
    test::run_python(dir.path(), kEdit, {path.string(), ops.dump()});
  }
  void export_to(const std::filesystem::path& path, bool editing, std::int32_t p = 0) {
    ok("export_boq_excel", {{"projectId", p ? p : project}, {"path", path.string()}, {"forEditing", editing}});
  }
  Json updates(const std::filesystem::path& path, std::optional<std::int32_t> v = std::nullopt) {
    return ok("import_boq_updates", {{"projectId", project}, {"version", v ? *v : version(project)}, {"path", path.string()}});
  }
  Json updates_error(const std::filesystem::path& path) {
    return error("import_boq_updates", {{"projectId", project}, {"version", version(project)}, {"path", path.string()}});
  }

  // bill no|name, then per item: bill no|ref|description|unit|qty|rate|remarks|summary|parent ref.
  std::vector<std::string> outline(std::int32_t p) {
    Json v = view(p);
    std::map<std::int64_t, std::string> bill_no, ref_of;
    std::vector<std::string> out;
    for (const Json& b : v["bills"]) {
      bill_no[b["id"]] = b["no"];
      out.push_back(fmt::format("{}|{}", b["no"].get<std::string>(), b["name"].get<std::string>()));
    }
    for (const Json& i : v["items"]) ref_of[i["id"]] = i["ref"];
    for (const Json& i : v["items"]) {
      out.push_back(fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|{}", bill_no[i["billId"]], i["ref"].get<std::string>(),
                                i["description"].get<std::string>(), i["unit"].get<std::string>(),
                                i["qty"].get<std::string>(), i["rate"].get<std::string>(),
                                i["remarks"].get<std::string>(), i["isSummary"].get<bool>(),
                                i["parentId"].is_null() ? "-" : ref_of[i["parentId"]]));
    }
    return out;
  }

  std::int32_t project = 0;
  test::TempDir dir;
};

// --- Appending rows -------------------------------------------------------------------

TEST_F(WorkbookCommands, AppendedRowsFindOrCreateTheirBillsAndBuildTheirStructure) {
  std::int32_t two = add_bill(project, "2");
  add_item(project, two, {.ref = "old", .sort = 40});
  Json v = append(project, Json::array({sheet_row("2", "A", "1", "2", false, true), sheet_row(" 2 ", "A.1", "1", "2", true),
                                        sheet_row("2", "A.2", "1", "2", true), sheet_row("2", "B"), sheet_row("3", "C", "1", "2", true),
                                        sheet_row("b2", "D", "1,250.5", " ")}));
  EXPECT_EQ(sql(fmt::format("SELECT b.no || ':' || b.name, i.ref, i.sort, COALESCE(p.ref, '-'), i.qty_s, i.rate_s "
                            "FROM boq_items i JOIN bills b ON b.id = i.bill_id LEFT JOIN boq_items p ON p.id = i.parent_id "
                            "WHERE i.project_id = {} ORDER BY b.sort, i.sort",
                            project)),
            "2:Bill 2|old|40|-|0|0\n"
            "2:Bill 2|A|50|-|10000|20000\n"
            "2:Bill 2|A.1|60|A|10000|20000\n"
            "2:Bill 2|A.2|70|A|10000|20000\n"
            "2:Bill 2|B|80|-|10000|20000\n"
            "3:Bill 3|C|0|-|10000|20000\n"
            "b2:Bill b2|D|0|-|12505000|0");
  EXPECT_EQ(v["version"], 2);
  EXPECT_TRUE(v["canUndo"]);
  EXPECT_EQ(sql("SELECT action, entity FROM audit_events ORDER BY id DESC LIMIT 1"), "paste_rows|boq");
}

TEST_F(WorkbookCommands, ABillNumberMatchesWithoutRegardToCase) {
  std::int32_t b2 = add_bill(project, "B2");
  append(project, Json::array({sheet_row("b2", "x")}));
  EXPECT_EQ(sql(fmt::format("SELECT bill_id FROM boq_items WHERE ref = 'x'")), std::to_string(b2));
  EXPECT_EQ(sql(fmt::format("SELECT COUNT(*) FROM bills WHERE project_id = {}", project)), "1");
}

TEST_F(WorkbookCommands, AppendingFailsWholeOrNotAtAll) {
  std::int32_t bill = add_bill(project, "1");
  std::int32_t other = add_bill(add_project("P2"), "1");
  struct Case {
    Json rows;
    std::optional<std::int32_t> bill;
    std::string message;
  };
  const Case cases[] = {
      {Json::array({sheet_row("9", "a"), sheet_row(std::nullopt, "b")}), std::nullopt, "Row 2: choose a bill."},
      {Json::array({sheet_row("9", "a"), sheet_row(" ", "b")}), std::nullopt, "Row 2: choose a bill."},
      {Json::array({sheet_row("9", "a"), sheet_row("1", "b"), sheet_row("1", "c"), sheet_row("1", "d", "1", "abc")}), bill,
       "Row 4: rate must be a number."},
      {Json::array({sheet_row("9", "a", "x")}), std::nullopt, "Row 1: quantity must be a number."},
      {Json::array({sheet_row("9", "a", "1e20")}), std::nullopt,
       "value 100000000000000000000 does not fit in a 64-bit scaled integer"},
      {Json::array({sheet_row(std::nullopt, "a")}), other, "Bill not found."},
  };
  for (const auto& c : cases) {
    std::int32_t before = version(project);
    Json e = append_error(project, c.rows, c.bill);
    EXPECT_EQ(e["message"], c.message) << c.rows.dump();
    EXPECT_EQ(version(project), before);
    EXPECT_EQ(sql(fmt::format("SELECT COUNT(*) FROM bills WHERE project_id = {}", project)), "1");
    EXPECT_EQ(sql(fmt::format("SELECT COUNT(*) FROM boq_items WHERE project_id = {}", project)), "0");
  }
  // An empty list is still a change: a new version and its audit row.
  Json v = append(project, Json::array());
  EXPECT_EQ(v["version"], 2);
  EXPECT_EQ(sql("SELECT action FROM audit_events"), "paste_rows");
  // Stale versions are refused.
  Json stale = error("append_boq_rows", {{"projectId", project}, {"version", 1}, {"billId", bill}, {"rows", Json::array()}});
  EXPECT_EQ(stale["kind"], "conflict");
  EXPECT_EQ(stale["currentVersion"], 2);
}

TEST_F(WorkbookCommands, RowArgumentsAreReadStrictly) {
  std::int32_t bill = add_bill(project, "1");
  auto args = [&](Json rows) {
    return Json{{"projectId", project}, {"version", version(project)}, {"billId", bill}, {"rows", std::move(rows)}};
  };
  Json number_qty = sheet_row(std::nullopt, "a");
  number_qty["qty"] = 5;
  Json no_remarks = sheet_row(std::nullopt, "a");
  no_remarks.erase("remarks");
  const std::pair<Json, std::string> cases[] = {
      {Json::array({number_qty}), "invalid type: integer `5`, expected a string"},
      {Json::array({no_remarks}), "missing field `remarks`"},
      {Json::array({Json::array({nullptr, "a", "b"})}), "invalid length 3, expected struct ImportRow with 9 elements"},
      {Json::array({"x"}), "invalid type: string \"x\", expected struct ImportRow"},
  };
  for (const auto& [rows, reason] : cases) {
    EXPECT_EQ(rejected("append_boq_rows", args(rows)), "invalid args `rows` for command `append_boq_rows`: " + reason);
  }
  EXPECT_EQ(rejected("append_boq_rows", args(Json::object())),
            "invalid args `rows` for command `append_boq_rows`: invalid type: map, expected a sequence");
  // The array form of a row, and unknown keys, are accepted.
  Json extra = sheet_row(std::nullopt, "b");
  extra["colour"] = "red";
  ok("append_boq_rows", args(Json::array({Json::array({nullptr, "a", "d", "m", "1", "2", "", false, false}), extra})));
  EXPECT_EQ(sql("SELECT group_concat(ref) FROM boq_items"), "a,b");
}

// --- Import of a preview --------------------------------------------------------------

Json preview_of(const Json& bills, const Json& rows) {
  return Json{{"rows", rows}, {"bills", bills}, {"findings", Json::array()}};
}
Json pbill(const std::string& no, const std::string& name) {
  return Json{{"no", no}, {"name", name}, {"items", 1}, {"computed", "0.00"}, {"stated", "0.00"}};
}

TEST_F(WorkbookCommands, APreviewCreatesTheBillsItLacksThenAppendsItsRows) {
  add_bill(project, "2A");
  std::int32_t v0 = version(project);
  Json view1 = change("import_boq_preview", project,
                      {{"preview", preview_of(Json::array({pbill("2a", "x"), pbill("5", "Roads"), pbill("6", "Drains")}),
                                              Json::array({sheet_row("2A", "a"), sheet_row("5", "b"), sheet_row("6", "c")}))}});
  EXPECT_EQ(view1["version"], v0 + 3);
  EXPECT_EQ(outline(project), (std::vector<std::string>{"2A|Bill 2A", "5|Roads", "6|Drains",
                                                       "2A|a|Item a|m|1|2||false|-", "5|b|Item b|m|1|2||false|-",
                                                       "6|c|Item c|m|1|2||false|-"}));
  EXPECT_EQ(sql("SELECT entity || ':' || action FROM audit_events ORDER BY id"), "bill:create\nbill:create\nboq:paste_rows");
  // The same preview again: no bill is created, the rows come twice, one bump.
  Json view2 = change("import_boq_preview", project,
                      {{"preview", preview_of(Json::array({pbill("5", "Roads")}), Json::array({sheet_row("5", "b")}))}});
  EXPECT_EQ(view2["version"], v0 + 4);
  EXPECT_EQ(sql(fmt::format("SELECT COUNT(*) FROM bills WHERE project_id = {}", project)), "3");
  // One undo takes back the rows of one import.
  Json undone = undo(project);
  EXPECT_EQ(sql("SELECT COUNT(*) FROM boq_items WHERE ref = 'b' AND deleted_at IS NULL"), "1");
}

// An import or a paste into an empty project is undone whole, the bills it
// made with its rows, so the BOQ is as before; redo brings both back. A bill
// that holds another user's rows by then stays.
TEST_F(WorkbookCommands, UndoOfAnImportTakesBackTheBillsItCreated) {
  const auto rows_of = [](int count, const std::string& bill) {
    Json rows = Json::array();
    for (int i = 0; i < count; ++i) rows.push_back(sheet_row(bill, fmt::format("r{}", i)));
    return rows;
  };
  struct Case {
    std::string route;
    int rows;  // a long batch is restored together, a short one row by row
  };
  for (const Case& c : {Case{"import_boq_preview", 3}, Case{"import_boq_preview", 70}, Case{"append_boq_rows", 3},
                        Case{"append_boq_rows", 70}}) {
    SCOPED_TRACE(fmt::format("{} of {} rows", c.route, c.rows));
    const std::int32_t p = add_project(fmt::format("{}{}", c.route, c.rows));
    const Json rows = rows_of(c.rows, "5");
    if (c.route == "import_boq_preview") {
      change(c.route, p, {{"preview", preview_of(Json::array({pbill("5", "Roads")}), rows)}});
    } else {
      append(p, rows);
    }
    const std::vector<std::string> imported = outline(p);
    ASSERT_EQ(imported.size(), std::size_t(c.rows) + 1);
    Json undone = undo(p);
    EXPECT_TRUE(undone["bills"].empty());
    EXPECT_TRUE(outline(p).empty());
    Json redone = undo(p, true);
    EXPECT_EQ(redone["bills"].size(), 1u);
    EXPECT_EQ(outline(p), imported);
  }

  const std::int32_t shared = add_project("Shared");
  change("import_boq_preview", shared, {{"preview", preview_of(Json::array({pbill("5", "Roads")}), rows_of(2, "5"))}});
  const std::int32_t bill = std::stoi(sql(fmt::format("SELECT id FROM bills WHERE project_id = {}", shared)));
  add_item(shared, bill, {.ref = "theirs", .sort = 900});
  undo(shared);
  EXPECT_EQ(outline(shared), (std::vector<std::string>{"5|Roads", "5|theirs|Item||0|0||false|-"}));
}

// The loopback reads a preview in its plain form straight from the text: the
// import it makes is the one its tree makes, bills, rows, figures and audit.
TEST_F(WorkbookCommands, APreviewReadFromItsTextImportsAsItsTreeDoes) {
  const std::int32_t other = add_project("P2");
  Json heading = sheet_row("5", "H", "1", "0", false, true);
  heading["description"] = "Quote \" back\\ tab\t é € 😀 حفر";
  const Json preview = preview_of(Json::array({pbill("5", "Roads"), pbill("6", "Drains")}),
                                  Json::array({heading, sheet_row("5", "H.1", "2", "3.5", true), sheet_row("6", "c", "4", "1.25")}));
  Dispatcher dispatcher(state, command_table());
  const std::string body = wire_text(Json{{"projectId", project}, {"version", version(project)}, {"preview", preview}});
  auto read = read_args_by_text(body, *dispatcher.find("import_boq_preview"));
  ASSERT_TRUE(read);
  ASSERT_EQ(read->read.size(), 1u);
  Reply by_text = dispatcher.call_for_shell("import_boq_preview", read->object, &read->read);
  ASSERT_EQ(by_text.status, Reply::Status::Ok) << wire_text(by_text.value);
  expand_ready_json(by_text.value);
  const Json by_tree = change("import_boq_preview", other, {{"preview", preview}});
  EXPECT_EQ(outline(project), outline(other));
  EXPECT_EQ(outline(project)[2], "5|H|Quote \" back\\ tab é € 😀 حفر|m|1|0||true|-");  // control characters dropped
  EXPECT_EQ(by_text.value["totals"], by_tree["totals"]);
  EXPECT_EQ(by_text.value["version"], by_tree["version"]);
  const std::string audit = "SELECT group_concat(entity || ':' || action, ' ') FROM audit_events WHERE project_id = {}";
  EXPECT_EQ(sql(fmt::format(fmt::runtime(audit), project)), sql(fmt::format(fmt::runtime(audit), other)));
}

TEST_F(WorkbookCommands, AFailingImportLeavesNoBillAndNoRowBehind) {
  const std::pair<Json, std::string> cases[] = {
      {preview_of(Json::array({pbill("7", "New")}), Json::array({sheet_row("7", "a"), sheet_row(std::nullopt, "b")})),
       "Row 2: choose a bill."},
      {preview_of(Json::array({pbill("7", "New"), pbill("8", "")}), Json::array({sheet_row("7", "a")})),
       "Bill number and name are required."},
      {preview_of(Json::array({pbill("7", "New")}), Json::array({sheet_row("7", "a", "lots")})),
       "Row 1: quantity must be a number."},
  };
  for (const auto& [preview, message] : cases) {
    std::int32_t before = version(project);
    Json e = change_error("import_boq_preview", project, {{"preview", preview}});
    EXPECT_EQ(e["message"], message);
    EXPECT_EQ(version(project), before);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM bills"), "0");
    EXPECT_EQ(sql("SELECT COUNT(*) FROM audit_events"), "0");
  }
  Json stale = error("import_boq_preview", {{"projectId", project}, {"version", 99},
                                            {"preview", preview_of(Json::array(), Json::array())}});
  EXPECT_EQ(stale["kind"], "conflict");
  EXPECT_EQ(stale["currentVersion"], version(project));
  EXPECT_EQ(rejected("import_boq_preview", {{"projectId", project}, {"version", 1}, {"preview", {{"rows", Json::array()}}}}),
            "invalid args `preview` for command `import_boq_preview`: missing field `bills`");
  EXPECT_EQ(rejected("import_boq_preview", {{"projectId", project}, {"version", 1}, {"preview", "x"}}),
            "invalid args `preview` for command `import_boq_preview`: invalid type: string \"x\", expected struct "
            "ImportPreview");
  // The array form of the preview and of its records.
  Json as_arrays = Json::array({Json::array({Json::array({"7", "r", "d", "u", "1", "1", "", false, false})}),
                                Json::array({Json::array({"7", "Seven", 1, "1.00", "1.00"})}), Json::array()});
  change("import_boq_preview", project, {{"preview", as_arrays}});
  EXPECT_EQ(sql("SELECT no || '|' || name FROM bills"), "7|Seven");
}

// The figures and reply items of an import into an empty project are worked
// out beside the work after its rows: a row's own failure still keeps
// nothing, and the reply is the view read afresh, amounts and totals too;
// short imports and long ones (checked and written in parts, indexed in
// bulk) alike.
TEST_F(WorkbookCommands, AnImportIntoAnEmptyProjectKeepsAllItsRowsWithTheirAmountsOrNone) {
  auto rows_of = [](std::size_t count) {
    Json rows = Json::array();
    for (std::size_t i = 0; i < count; ++i) rows.push_back(sheet_row("7", "r" + std::to_string(i)));
    // Beside the rest, an amount near the largest a bill may hold.
    rows[1]["qty"] = "1000000";
    rows[1]["rate"] = "999999000";
    return rows;
  };
  for (std::size_t count : {3, 9000}) {
    const std::int32_t p = add_project("P" + std::to_string(count));
    Json rows = rows_of(count);
    rows.back()["qty"] = "lots";
    const std::int32_t before = version(p);
    Json e = change_error("import_boq_preview", p, {{"preview", preview_of(Json::array({pbill("7", "New")}), rows)}});
    EXPECT_EQ(e["message"], fmt::format("Row {}: quantity must be a number.", count));
    EXPECT_EQ(version(p), before) << count;
    for (const char* table : {"bills", "boq_items", "audit_events", "edit_log", "edit_batches"}) {
      EXPECT_EQ(sql(fmt::format("SELECT COUNT(*) FROM {} WHERE project_id = {}", table, p)), "0") << count << table;
    }
    Json imported = change("import_boq_preview", p, {{"preview", preview_of(Json::array({pbill("7", "New")}), rows_of(count))}});
    ASSERT_EQ(imported["items"].size(), count);
    EXPECT_EQ(imported["items"][1]["amount"], "999999000000000.00");
    const std::string total = std::to_string(999999000000000ull + 2 * (count - 1)) + ".00";
    EXPECT_EQ(imported["totals"]["original"], total);
    EXPECT_EQ(imported["bills"][0]["amount"], total);
    EXPECT_EQ(imported, view(p));
    EXPECT_EQ(sql(fmt::format("SELECT COUNT(*) FROM boq_items WHERE project_id = {}", p)), std::to_string(count));
    // The rows and the bill made for them.
    EXPECT_EQ(sql(fmt::format("SELECT COUNT(*) FROM edit_log WHERE project_id = {}", p)), std::to_string(count + 1));
    undo(p);
    EXPECT_EQ(sql(fmt::format("SELECT COUNT(*) FROM boq_items WHERE project_id = {} AND deleted_at IS NULL", p)), "0");
    EXPECT_EQ(sql(fmt::format("SELECT COUNT(*) FROM bills WHERE project_id = {} AND deleted_at IS NULL", p)), "0");
  }
}

// --- Export, preview and the round trip --------------------------------------------------

// A summary item and its sub-items, a heading that is no summary item, a
// remark with a web address, and a bill whose number and name the sheet name
// cannot hold as they are.
TEST_F(WorkbookCommands, OurExportImportedIntoANewProjectGivesBackItsBillsAndItems) {
  append(project, Json::array({sheet_row("1", "1", "", "", false, true), sheet_row("1", "1.1", "2,500", "1.5", true),
                               sheet_row("1", "1.2", "400", "12", true), sheet_row("1", "2", "0", "0"),
                               sheet_row("B/2", "9", "3.333", "10")}));
  change("edit_boq_cells", project,
         {{"edits", Json::array({{{"itemId", std::stoi(sql("SELECT id FROM boq_items WHERE ref = '1.1'"))},
                                  {"field", "remarks"}, {"value", "see www.example.com/drawings"}}})}});
  sql("UPDATE bills SET name = 'O''Brien works' WHERE no = 'B/2'");
  auto path = dir / "boq.xlsx";
  export_to(path, false);
  EXPECT_EQ(sql("SELECT type || '|' || file FROM exports"), "boq|" + path.string());

  Json preview = ok("preview_boq_import", {{"path", path.string()}});
  EXPECT_EQ(preview["findings"], Json::array());
  EXPECT_EQ(preview["bills"].size(), 2u);
  EXPECT_EQ(preview["bills"][0]["items"], 4);
  EXPECT_EQ(preview["bills"][1]["no"], "B/2");

  std::int32_t copy = add_project("P2");
  change("import_boq_preview", copy, {{"preview", preview}});
  EXPECT_EQ(outline(copy), outline(project));
}

// Texts are stored as an export gives them back: control characters (a tab,
// a carriage return, U+0085) go on entry by every writer, the line feed
// stays, so an unedited export imported back changes nothing.
TEST_F(WorkbookCommands, TextsAreStoredAsTheExportGivesThemBack) {
  Json pasted = sheet_row("1", "1.1");
  pasted["description"] = "Tab\tbed\r\nnext line\u0085";
  pasted["unit"] = "m\x01";
  pasted["remarks"] = "\x7fnote";
  append(project, Json::array({pasted, sheet_row("1", "1.2")}));
  const std::int32_t second = std::stoi(sql("SELECT id FROM boq_items WHERE ref = '1.2'"));
  change("edit_boq_cells", project,
         {{"edits", Json::array({{{"itemId", second}, {"field", "description"}, {"value", "caf\u00e9\t au lait"}},
                                 {{"itemId", second}, {"field", "ref"}, {"value", "1.2 \x02"}}})}});
  EXPECT_EQ(sql("SELECT ref || '|' || description || '|' || unit || '|' || remarks FROM boq_items ORDER BY sort"),
            "1.1|Tabbed\nnext line|m|note\n1.2|caf\u00e9 au lait|m|");
  const auto path = dir / "edit.xlsx";
  export_to(path, true);
  const std::int32_t v = version(project);
  EXPECT_EQ(updates(path)["changedCells"], 0);
  EXPECT_EQ(version(project), v);
}

// The command reads each bill's items as it writes them; its file is the one
// the loaded view writes, part for part (the core properties carry the time).
TEST_F(WorkbookCommands, TheExportWritesTheFileOfTheLoadedView) {
  append(project, Json::array({sheet_row("1", "1", "", "", false, true), sheet_row("1", "1.1", "2,500", "1.5", true),
                               sheet_row("1", "1.2", "400", "12.125", true), sheet_row("1", "2", "0", "0"),
                               sheet_row("1", "3", "7", "1"), sheet_row("B/2", "9", "3.333", "10"), sheet_row("3", "10", "1", "1")}));
  sql("UPDATE boq_items SET description = 'Tab' || char(9) || 'bed caf' || char(233) || ' \"q\"' WHERE ref = '1.2'");
  sql("UPDATE boq_items SET remarks = 'see www.example.com/a' WHERE ref = '3'");
  sql("UPDATE boq_items SET sort = (SELECT sort FROM boq_items WHERE ref = '1.1') WHERE ref = '1.2'");
  sql("UPDATE boq_items SET parent_id = (SELECT id FROM boq_items WHERE ref = '1') WHERE ref = '9'");
  sql("UPDATE boq_items SET deleted_at = '2026-01-01' WHERE ref = '2'");
  sql("UPDATE bills SET deleted_at = '2026-01-01' WHERE no = '3'");
  sql(fmt::format("INSERT INTO bills (uuid, project_id, no, name, sort, created_at, updated_at) "
                  "VALUES ('EMPTY', {}, '4', 'Nothing yet', 9, 'x', 'x')", project));
  for (bool editing : {false, true}) {
    export_to(dir / "command.xlsx", editing);
    {
      auto conn = workspace_connection(state);
      ASSERT_TRUE(conn);
      auto view = boq::load_boq_workbook_view(**conn, project);
      auto keys = boq::item_uuids(**conn, project);
      auto heading = project_title_and_currency(**conn, project);
      ASSERT_TRUE(view && keys && heading);
      ASSERT_TRUE(export_boq_workbook(*view, heading->title, dir / "view.xlsx", editing ? &*keys : nullptr));
    }
    auto a = import::ZipReader::open(dir / "command.xlsx");
    auto b = import::ZipReader::open(dir / "view.xlsx");
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->entry_count(), b->entry_count());
    for (std::int64_t i = 0; i < a->entry_count(); ++i) {
      ASSERT_EQ(a->entry_name(i), b->entry_name(i));
      if (a->entry_name(i) == "docProps/core.xml") continue;
      EXPECT_EQ(a->read(i), b->read(i)) << a->entry_name(i) << (editing ? " for editing" : "");
    }
  }
}

TEST_F(WorkbookCommands, ExportFailuresAndAccess) {
  auto bad = dir / "no" / "such" / "folder.xlsx";
  Json e = error("export_boq_excel", {{"projectId", project}, {"path", bad.string()}, {"forEditing", false}});
  EXPECT_EQ(e["kind"], "database");
  EXPECT_EQ(e["message"], "Could not write the workbook: Error creating output xlsx file. Usually a permissions error.");
  EXPECT_EQ(sql("SELECT COUNT(*) FROM exports"), "0");
  sign_in(add_user("outsider", {"estimator"}));
  Json refused = error("export_boq_excel", {{"projectId", project}, {"path", (dir / "x.xlsx").string()}, {"forEditing", false}});
  EXPECT_EQ(refused["message"], "You are not a member of this project.");
}

TEST_F(WorkbookCommands, PreviewsReadWorkbooksAndPdfsAndReportReadingFailures) {
  test::write_text_pdf(dir / "boq.PDF", {{"0.1 Set out m2 1 1", "Bill No. 1 - Works", "1.1 Walls m2 10 5 50.00"}});
  Json pdf = ok("preview_boq_import", {{"path", (dir / "boq.PDF").string()}});
  EXPECT_TRUE(pdf["rows"][0]["billNo"].is_null());  // read before any bill heading
  EXPECT_EQ(pdf["rows"][1]["billNo"], "1");
  EXPECT_EQ(pdf["rows"][1]["remarks"], "PDF page 1");
  EXPECT_EQ(pdf["bills"][0]["items"], 2);  // both count under bill 1
  // Applied as it is, the row without a bill stops the import and nothing stays.
  EXPECT_EQ(change_error("import_boq_preview", project, {{"preview", pdf}})["message"], "Row 1: choose a bill.");
  EXPECT_EQ(sql("SELECT COUNT(*) FROM bills"), "0");
  Json ods = ok("preview_boq_import", {{"path", test::fixture("boq_sample.ods").string()}});
  EXPECT_EQ(ods["rows"].size(), 4u);
  EXPECT_TRUE(ods["bills"][0]["items"].is_number());
  Json missing = error("preview_boq_import", {{"path", (dir / "missing.xlsx").string()}});
  EXPECT_EQ(missing, Json::parse(R"({"kind":"invalid","message":"Cannot read the workbook: No such file or directory"})"));
  state.clear_session();
  EXPECT_EQ(error("preview_boq_import", {{"path", "x.xlsx"}})["message"], "Please log in.");
}

// Values with more than 4 places are stored at 4; the preview's Qty × rate is
// what the imported items then add up to, and the preview says so.
TEST_F(WorkbookCommands, APreviewAddsUpAsTheStoredValuesWillAndReportsTheRounding) {
  auto path = dir / "places.xlsx";
  using S = std::string;
  test::write_xlsx(path, {{"Bill 1", {{S("Item"), S("Description"), S("Unit"), S("Qty"), S("Rate"), S("Amount")},
                                      {S("1.1"), S("Concrete"), S("m3"), 54.79412, 627.81635, 34400.64},
                                      {S("1.2"), S("Formwork"), S("m2"), 10.0, 2.5, 25.0}}}});
  Json preview = ok("preview_boq_import", {{"path", path.string()}});
  EXPECT_EQ(preview["bills"][0]["computed"], "34425.63");
  EXPECT_EQ(preview["findings"],
            Json::parse(R"([{"severity":"info","area":"Quantities and rates",)"
                        R"("text":"2 quantities or rates had more than 4 decimal places and were rounded to 4.",)"
                        R"("fix":"The preview's Qty × rate and the imported amounts use the rounded values."}])"));
  Json imported = change("import_boq_preview", project, {{"preview", preview}});
  EXPECT_EQ(imported["totals"]["original"], preview["bills"][0]["computed"]);
  EXPECT_EQ(imported["items"][0]["qty"], "54.7941");
  EXPECT_EQ(imported["items"][0]["rate"], "627.8164");
}

// The export's own bill sheets come back as written: a bill whose items carry
// no quantity yet is no misread layout and draws no finding.
TEST_F(WorkbookCommands, OurExportOfABillWithoutQuantitiesDrawsNoFinding) {
  append(project, Json::array({sheet_row("1", "1", "", "12"), sheet_row("1", "2", "0", "5")}));
  auto path = dir / "rates.xlsx";
  export_to(path, false);
  Json preview = ok("preview_boq_import", {{"path", path.string()}});
  EXPECT_EQ(preview["findings"], Json::array());
  EXPECT_EQ(preview["bills"][0]["items"], 2);
}

// A bill priced as material + labour = TOTAL, then AMOUNT: the preview reads
// TOTAL as the rate, says so, and the import adds up to the AMOUNT column.
TEST_F(WorkbookCommands, APreviewReadsARateCaptionedAsATotalAndSaysSo) {
  auto path = dir / "parts.xlsx";
  using S = std::string;
  test::write_xlsx(path, {{"Bill 1", {{S("Item"), S("Description"), S("Unit"), S("QTY"), S("MAT."), S("LAB."),
                                       S("TOTAL"), S("AMOUNT")},
                                      {S("1.1"), S("Concrete"), S("m3"), 10.0, 300.0, 50.0, 350.0, 3500.0},
                                      {S("1.2"), S("Formwork"), S("m2"), 4.0, 20.0, 5.25, 25.25, 101.0}}}});
  Json preview = ok("preview_boq_import", {{"path", path.string()}});
  EXPECT_EQ(preview["bills"][0]["computed"], "3601.00");
  EXPECT_EQ(preview["bills"][0]["stated"], "3601.00");
  EXPECT_EQ(preview["findings"][0]["text"], "Column TOTAL was read as the rate: QTY × TOTAL = AMOUNT on 2 of 2 rows.");
  Json imported = change("import_boq_preview", project, {{"preview", preview}});
  EXPECT_EQ(imported["totals"]["original"], "3601.00");
}

// --- Update import -----------------------------------------------------------------------

class UpdateImport : public WorkbookCommands {
 protected:
  void SetUp() override {
    WorkbookCommands::SetUp();
    append(project, Json::array({sheet_row("1", "S", "", "", false, true), sheet_row("1", "S.1", "12.5", "4", true),
                                 sheet_row("1", "T", "1250", "3"), sheet_row("1", "U", "0", "1")}));
    change("edit_boq_cells", project,
           {{"edits", Json::array({{{"itemId", id("T")}, {"field", "remarks"}, {"value", "drawings at www.example.com/t"}}})}});
    path = dir / "edit.xlsx";
    export_to(path, true);
  }
  std::int32_t id(const std::string& ref) { return std::stoi(sql("SELECT id FROM boq_items WHERE ref = '" + ref + "'")); }
  std::string item(const std::string& ref) {
    return sql("SELECT ref || '|' || description || '|' || unit || '|' || qty_s || '|' || rate_s || '|' || remarks "
               "FROM boq_items WHERE ref = '" + ref + "'");
  }
  std::filesystem::path path;
};

TEST_F(UpdateImport, AnUneditedExportChangesNothingEvenWithAStaleVersion) {
  std::int32_t v = version(project);
  Json r = updates(path, 1);
  EXPECT_EQ(r["changedCells"], 0);
  EXPECT_EQ(r["unknownKeys"], 0);
  EXPECT_EQ(r["view"]["version"], v);
  EXPECT_EQ(version(project), v);
  EXPECT_EQ(sql("SELECT type FROM exports"), "boq-editing");
}

TEST_F(UpdateImport, ChangedCellsAreAppliedAsOneUndoableStep) {
  std::string other_key = sql(fmt::format("SELECT uuid FROM boq_items WHERE id = {}",
                                          add_item(add_project("P2"), add_bill(add_project("P3"), "1"), {.ref = "z"})));
  // Rows: S (3), S.1 (4), T (5), U (6); columns A ref .. E rate, G remarks, I key.
  edit_file(path, Json::array({Json::array({"set", "Bill 1 Bill 1", "D4", "1,234.50"}),
                               Json::array({"set", "Bill 1 Bill 1", "D5", 1250.0}),
                               Json::array({"set", "Bill 1 Bill 1", "E5", 3.25}),
                               Json::array({"set", "Bill 1 Bill 1", "B5", "Tee renamed"}),
                               Json::array({"set", "Bill 1 Bill 1", "A6", "  U  "}),
                               Json::array({"set", "Bill 1 Bill 1", "D3", 99}),
                               Json::array({"set", "Bill 1 Bill 1", "B3", "Summary renamed"}),
                               Json::array({"set", "Bill 1 Bill 1", "I7", other_key}),
                               Json::array({"set", "Bill 1 Bill 1", "B7", "Stray"})}));
  std::int32_t v = version(project);
  Json r = updates(path);
  EXPECT_EQ(r["changedCells"], 4);  // S.1 qty, T description and rate, S description
  EXPECT_EQ(r["unknownKeys"], 1);
  EXPECT_EQ(r["view"]["version"], v + 1);
  EXPECT_EQ(item("S.1"), "S.1|Item S.1|m|12345000|40000|");
  EXPECT_EQ(item("T"), "T|Tee renamed|m|12500000|32500|drawings at www.example.com/t");
  EXPECT_EQ(item("S"), "S|Summary renamed|m|0|0|");
  EXPECT_EQ(sql("SELECT action FROM audit_events ORDER BY id DESC LIMIT 1"), "edit_many");
  undo(project);
  EXPECT_EQ(item("T"), "T|Item T|m|12500000|30000|drawings at www.example.com/t");
}

TEST_F(UpdateImport, AMissingColumnLeavesItsFieldAlone) {
  // Deleting Qty (D) and Unit (C) keeps a header of description and three kinds.
  edit_file(path, Json::array({Json::array({"set", "Bill 1 Bill 1", "E5", 7}),
                               Json::array({"delete_col", "Bill 1 Bill 1", 4}),
                               Json::array({"delete_col", "Bill 1 Bill 1", 3})}));
  Json r = updates(path);
  EXPECT_EQ(r["changedCells"], 1);
  EXPECT_EQ(item("T"), "T|Item T|m|12500000|70000|drawings at www.example.com/t");
  EXPECT_EQ(item("S.1"), "S.1|Item S.1|m|125000|40000|");
}

TEST_F(UpdateImport, WorkbooksWithoutKeysOrWithBadCellsAreRefused) {
  auto plain = dir / "plain.xlsx";
  export_to(plain, false);
  EXPECT_EQ(updates_error(plain)["message"],
            "This workbook has no Korvata item keys. Use File → Export to Excel for editing first.");
  std::filesystem::copy_file(path, dir / "UPPER.XLSX");
  EXPECT_EQ(updates(dir / "UPPER.XLSX")["changedCells"], 0);
  edit_file(path, Json::array({Json::array({"set", "Bill 1 Bill 1", "B5", "Changed"}),
                               Json::array({"set", "Bill 1 Bill 1", "D6", "plenty"})}));
  std::int32_t v = version(project);
  Json e = updates_error(path);
  EXPECT_EQ(e["kind"], "invalid");
  EXPECT_EQ(version(project), v);
  EXPECT_EQ(item("T"), "T|Item T|m|12500000|30000|drawings at www.example.com/t");
  EXPECT_EQ(updates_error(dir / "gone.xlsx")["message"], "Cannot read the workbook: No such file or directory");
}

}  // namespace
}  // namespace kv::testing

namespace kv::testing {
namespace {

TEST(ImportPreviewReply, ItsTextIsThePreviewsJson) {
  const std::pair<const char*, const char*> texts[] = {
      {"1.1", "Plain"},
      {"1.2 \"quoted\"", "back\\slash and\nnew line\ttab"},
      {"1.3 é", "Arabic \xd8\xb9\xd8\xb1\xd8\xa8\xd9\x8a"},
      {"1.4", "invalid \xff byte"},
      {"", ""},
  };
  boq::ImportPreview p;
  int n = 0;
  for (const auto& [ref, description] : texts) {
    boq::ImportRow r;
    if (n % 2 == 0) r.bill_no = n ? std::string(ref) : std::string("A");
    r.reference = ref;
    r.description = description;
    r.unit = "m\xc2\xb3";
    r.qty = n == 1 ? "abc" : "1.25";
    r.rate = "";
    r.remarks = description;
    r.is_sub_item = n % 2 == 1;
    r.is_summary = n % 3 == 0;
    p.rows.push_back(r);
    ++n;
  }
  p.bills.push_back({"A", "Bill \"one\"", 3, "15.00", ""});
  p.bills.push_back({"1.4", "invalid \xff", -1, "0.00", "1.00"});
  p.bills.push_back({"B", "Many", std::int64_t(1) << 33, "0.00", ""});
  p.findings.push_back({"warning", "Row 2", "Quantity \"abc\" is no number", "Fix the cell\nand preview again"});
  p.findings.push_back({"info", "", "", ""});
  EXPECT_EQ(wire_text(boq::import_preview_reply(p)), wire_text(record_json(p)));
  // A long preview's rows are written in parts: the same text, whatever the cuts.
  const std::vector<boq::ImportRow> few = p.rows;
  for (std::size_t rows : {std::size_t(4095), std::size_t(8192), std::size_t(20001)}) {
    p.rows.clear();
    for (std::size_t i = 0; i < rows; ++i) p.rows.push_back(few[i % few.size()]);
    EXPECT_EQ(wire_text(boq::import_preview_reply(p)), wire_text(record_json(p))) << rows << " rows";
  }
  p.rows.clear();
  EXPECT_EQ(wire_text(boq::import_preview_reply(p)), wire_text(record_json(p)));
  EXPECT_EQ(wire_text(boq::import_preview_reply({})), wire_text(record_json(boq::ImportPreview{})));
}

}  // namespace
}  // namespace kv::testing
