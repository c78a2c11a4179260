// A BOQ change whose amounts or sums cannot be computed is refused before it is
// committed: the version and the rows stay, and the project still loads.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "support/boq_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/workbook_files.hpp"

namespace kv::testing {
namespace {

constexpr const char* kHuge = "900000000000000";
constexpr const char* kHalfHuge = "45000000000000";  // 9e14 × 4.5e13 fits; twice that does not
// The largest rate a figure may hold, and the quantity that makes at it the
// largest amount an item may have.
constexpr const char* kLargestQty = "1000000";
constexpr const char* kLargestRate = "1000000000";

Json row(const std::string& ref, const std::string& qty, const std::string& rate) {
  return Json{{"billNo", "1"}, {"ref", ref}, {"description", "Item"}, {"unit", "m"}, {"qty", qty},
              {"rate", rate}, {"remarks", ""}, {"isSubItem", false}, {"isSummary", false}};
}

class BoqRefusals : public BoqTest {
 protected:
  void SetUp() override {
    BoqTest::SetUp();
    project = add_project();
    bill = add_bill(project, "1");
    item = add_item(project, bill, {.ref = "A", .qty_s = 10000, .rate_s = 10000});
  }

  // The command must be refused as too large, leaving version, rows and view as they were.
  void expect_refused(std::string_view name, Json args, const std::string& what) {
    const std::int32_t v = version(project);
    const std::string rows = sql("SELECT id, ref, qty_s, rate_s, deleted_at FROM boq_items ORDER BY id");
    const std::string bills = sql("SELECT id, no FROM bills ORDER BY id");
    args["projectId"] = project;
    args["version"] = v;
    Reply r = call(name, args);
    ASSERT_EQ(r.status, Reply::Status::Error) << what << ": " << r.value.dump();
    EXPECT_EQ(r.value["kind"], "invalid") << what;
    EXPECT_TRUE(r.value["message"].get<std::string>().ends_with("is too large to compute.")) << what << r.value;
    EXPECT_EQ(version(project), v) << what;
    EXPECT_EQ(sql("SELECT id, ref, qty_s, rate_s, deleted_at FROM boq_items ORDER BY id"), rows) << what;
    EXPECT_EQ(sql("SELECT id, no FROM bills ORDER BY id"), bills) << what;
    EXPECT_EQ(call("load_boq", {{"projectId", project}}).status, Reply::Status::Ok) << what;
  }

  std::int32_t project = 0, bill = 0, item = 0;
  test::TempDir dir;
};

TEST_F(BoqRefusals, EveryWriteCommandRefusesAmountsItCannotCompute) {
  Json huge_pair = Json::array({cell(item, "qty", kHuge), cell(item, "rate", kHuge)});
  expect_refused("edit_boq_cells", {{"edits", huge_pair}}, "cell edits");
  expect_refused("add_boq_item",
                 {{"item", {{"billId", bill}, {"ref", "B"}, {"description", "d"}, {"unit", "m"}, {"qty", kHuge},
                            {"rate", kHuge}, {"isSummary", false}}}},
                 "add");
  expect_refused("append_boq_rows", {{"billId", bill}, {"rows", Json::array({row("C", kHuge, kHuge)})}}, "append");
  Json preview = {{"rows", Json::array({row("D", kHuge, kHuge)})},
                  {"bills", Json::array({{{"no", "7"}, {"name", "New"}, {"items", 1}, {"computed", ""}, {"stated", ""}}})},
                  {"findings", Json::array()}};
  preview["rows"][0]["billNo"] = "7";
  expect_refused("import_boq_preview", {{"preview", preview}}, "import of a preview with its new bill");
  {
    // The same into a project without items, whose figures come from the rows written.
    const std::int32_t kept = project;
    project = add_project("EMPTY");
    expect_refused("import_boq_preview", {{"preview", preview}}, "import into an empty project");
    project = kept;
  }

  // Beside the largest amount a figure may form, figures past their range.
  edit(project, Json::array({cell(item, "qty", kLargestQty), cell(item, "rate", kLargestRate)}));
  std::int32_t second = add_item(project, bill, {.ref = "E", .qty_s = 10000, .sort = 5});
  expect_refused("edit_boq_cells", {{"edits", Json::array({cell(second, "qty", kHuge), cell(second, "rate", kHalfHuge)})}},
                 "beside the largest amount");

  // The update import of an edited export.
  auto path = dir / "edit.xlsx";
  ok("export_boq_excel", {{"projectId", project}, {"path", path.string()}, {"forEditing", true}});
  test::run_python(dir.path(),
                   "import sys, openpyxl\nwb = openpyxl.load_workbook(sys.argv[1])\n"
                   "for ws in wb.worksheets:\n"
                   "  for r in range(1, ws.max_row + 1):\n"
                   "    if ws.cell(r, 1).value == 'E':\n      ws.cell(r, 4).value = 9e14\n      ws.cell(r, 5).value = 4.5e13\n"
                   "wb.save(sys.argv[1])\n",
                   {path.string()});
  expect_refused("import_boq_updates", {{"path", path.string()}}, "update import");
}

TEST_F(BoqRefusals, TextEditsBeforeAnAmountTooLargeDoNotLetItThrough) {
  std::vector<std::int32_t> items{item};
  for (int i = 0; i < 70; ++i) items.push_back(add_item(project, bill, {.ref = fmt::format("T{}", i), .sort = 10 + i}));
  // A short list and a long one: texts first, then the pair that cannot be computed.
  for (std::size_t count : {std::size_t(1), items.size()}) {
    Json edits = Json::array();
    for (std::size_t i = 0; i < count; ++i) edits.push_back(cell(items[i], "description", "Renamed"));
    edits.push_back(cell(item, "qty", kHuge));
    edits.push_back(cell(item, "rate", kHuge));
    expect_refused("edit_boq_cells", {{"edits", edits}}, fmt::format("{} text edits before the pair", count));
  }
  // The refused long list left nothing behind for the next one.
  Json texts = Json::array();
  for (std::int32_t id : items) texts.push_back(cell(id, "remarks", "Checked"));
  edit(project, texts);
  EXPECT_EQ(sql("SELECT COUNT(*) FROM edit_log WHERE label = 'edit_many'"), std::to_string(items.size()));
  EXPECT_EQ(sql("SELECT COUNT(*) FROM boq_items WHERE remarks = 'Checked' AND description = 'Item'"),
            std::to_string(items.size()));
}

// Figures past their range can no longer be entered, so the history here is
// made as a workspace from before the range holds it: its images carry them.
TEST_F(BoqRefusals, UndoAndRedoThatWouldLeaveTooLargeASumAreRefused) {
  std::int32_t member = add_member("est", project);
  std::int32_t second = add_item(project, bill, {.ref = "B", .qty_s = 10000, .sort = 5});
  edit(project, Json::array({cell(item, "qty", kLargestQty), cell(item, "rate", kLargestRate)}));
  ok("delete_boq_items", {{"projectId", project}, {"version", version(project)}, {"ids", Json::array({item})}});
  sign_in(member);
  edit(project, Json::array({cell(second, "qty", kLargestQty), cell(second, "rate", kLargestRate)}));
  sign_in(admin_id);
  const std::string deleted = fmt::format(
      "\"table\" = 'boq_items' AND row_id = {} AND id = (SELECT MAX(id) FROM edit_log WHERE row_id = {})", item, item);
  const std::string image = sql("SELECT before FROM edit_log WHERE " + deleted);
  sql("UPDATE edit_log SET before = json_set(before, '$.qty_s', 9000000000000000000) WHERE " + deleted);
  expect_refused("undo_boq", {{"redo", false}}, "undo bringing an item back");
  sql("UPDATE edit_log SET before = '" + image + "' WHERE " + deleted);

  sign_in(member);
  undo(project);  // the second item's rate is 0 again
  sign_in(admin_id);
  undo(project);  // the first item is back
  sign_in(member);
  sql(fmt::format("UPDATE edit_log SET after = json_set(after, '$.rate_s', 9000000000000000000) "
                  "WHERE \"table\" = 'boq_items' AND row_id = {} AND after IS NOT NULL",
                  second));
  expect_refused("undo_boq", {{"redo", true}}, "redo of the second rate");
}

}  // namespace
}  // namespace kv::testing
