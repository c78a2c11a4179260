// Register rows, price weights and the register workbook through the
// dispatcher: references and sort values, the version guard, refusals that
// write nothing, the view's order, totals and counts, and the exported file.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/json_text.hpp"
#include "base/local_date.hpp"
#include "base/wire_text.hpp"
#include "commands/families.hpp"
#include "lib/dispatcher.hpp"
#include "domain/calendar_date.hpp"
#include "support/project_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/workbook_files.hpp"

namespace kv::testing {
namespace {

// Gives each test a signed-in project on a pinned day and drives the register commands against a
// real database, checking both the reply and what SQL then finds in the tables. Every successful
// write needs the project's current version, so the helpers read it afresh from the table. A
// refusal by a command carries an object with kind and message, while arguments of the wrong shape
// come back Rejected with plain text. Some tests plant rows or settings by raw SQL to reach states
// the save command would not produce.
class RegistersTest : public ProjectTest {
 protected:
  // The base set-up has to come first, because create_project works on the state it prepares.
  void SetUp() override {
    ProjectTest::SetUp();
    // Pins today to a fixed day so that nothing here depends on when the tests run. The override
    // outlives the test object, which is why TearDown has to clear it.
    set_local_day_for_testing(*read_calendar_date("2026-03-25"));
    project = create_project("P1")["id"].get<int>();
  }
  void TearDown() override { set_local_day_for_testing(std::nullopt); }

  // Queried on every call and never cached, since a successful save moves the version on and a
  // stale number would be refused as a conflict.
  std::int32_t version() { return std::stoi(sql("SELECT version FROM projects WHERE id = " + std::to_string(project))); }
  // Hands back the raw reply without asserting, so a test can look at a refusal as well as a
  // success. Leaving v out means the version current at the time of the call.
  Reply save(const std::string& reg, const Json& row, std::optional<std::int32_t> v = std::nullopt) {
    return call("save_register_row", {{"projectId", project}, {"version", v ? *v : version()}, {"register", reg}, {"row", row}});
  }
  // For rows that are expected to save: a refusal fails the test and shows the reply text. The
  // reply's value is the new row's id.
  std::int32_t add(const std::string& reg, const Json& values, const std::string& ref = "", const std::string& status = "") {
    Reply r = save(reg, {{"ref", ref}, {"status", status}, {"values", values}});
    EXPECT_EQ(r.status, Reply::Status::Ok) << r.value.dump();
    return r.value.get<std::int32_t>();
  }
  Json view(const std::string& reg) { return ok("list_register", {{"projectId", project}, {"register", reg}}); }
  // Joins all register rows, the project versions and the number of audit events into one text, so
  // a single comparison covers the three places a save would touch. The row order is fixed by id
  // to keep the text repeatable.
  std::string stored() { return sql("SELECT * FROM register_rows ORDER BY id") + sql("SELECT version FROM projects") +
                                sql("SELECT COUNT(*) FROM audit_events"); }

  std::int32_t project = 0;
};

// A malformed row is refused under its argument with the first problem in field order.
TEST_F(RegistersTest, AMalformedRowIsRefusedWithTheFirstProblem) {
  // The second case has two faults, a text id and a numeric ref, and expects only the id to be
  // reported.
  const std::vector<std::pair<Json, std::string>> cases = {
      {Json{{"ref", ""}, {"values", Json::object()}}, "missing field `status`"},
      {Json{{"id", "1"}, {"ref", 2}, {"status", ""}, {"values", Json::object()}},
       "invalid type: string \"1\", expected i32"},
      {Json{{"ref", ""}, {"status", ""}, {"values", Json::array()}}, "invalid type: sequence, expected a map"},
      {Json{{"ref", ""}, {"status", ""}, {"values", {{"owner", 5}}}}, "invalid type: integer `5`, expected a string"},
  };
  for (const auto& [row, reason] : cases) {
    // The refusal is a plain string here, not an object with kind and message, so the whole value
    // is compared.
    EXPECT_EQ(save("risk", row).value, "invalid args `row` for command `save_register_row`: " + reason) << row.dump();
  }
}

// Numbers come from how many rows the register has ever had, not from the highest reference in
// use. After R-001, a deleted R-002 and a row named B, the next generated reference is R-004,
// although no R-003 was ever stored.
TEST_F(RegistersTest, ReferencesAndSortValuesCountDeletedRows) {
  std::int32_t first = add("risk", Json::object());
  EXPECT_EQ(sql("SELECT ref, sort, data, date FROM register_rows WHERE id = " + std::to_string(first)), "R-001|1|{}|NULL");
  std::int32_t second = add("risk", Json::object());
  ok("delete_register_row", {{"id", second}, {"version", version()}});
  // Asking for a reference reserves nothing: the row added next gives its own reference and still
  // gets sort 3.
  EXPECT_EQ(ok("new_register_ref", {{"projectId", project}, {"register", "risk"}}), "R-003");
  std::int32_t third = add("risk", {{"type", "Risk"}}, "  B ");
  // The reference was sent as "  B " and is stored trimmed.
  EXPECT_EQ(sql("SELECT ref, sort FROM register_rows WHERE id = " + std::to_string(third)), "B|3");
  // A blank reference on update takes the next generated one.
  ok("save_register_row", {{"projectId", project}, {"version", version()}, {"register", "risk"},
                           {"row", {{"id", third}, {"ref", ""}, {"status", "Open"}, {"values", Json::object()}}}});
  EXPECT_EQ(sql("SELECT ref, status FROM register_rows WHERE id = " + std::to_string(third)), "R-004|Open");
  // The helper joins columns with a bar and rows with a newline. The delete event records just the
  // register, while create and update also record the reference as finally stored, after trimming
  // or generation.
  EXPECT_EQ(sql("SELECT action, entity_id, after FROM audit_events WHERE entity = 'register_row' ORDER BY id"),
            "create|1|{\"register\":\"risk\",\"ref\":\"R-001\"}\ncreate|2|{\"register\":\"risk\",\"ref\":\"R-002\"}\n"
            "delete|2|{\"register\":\"risk\"}\ncreate|3|{\"register\":\"risk\",\"ref\":\"B\"}\n"
            "update|3|{\"register\":\"risk\",\"ref\":\"R-004\"}");
  // Deleted rows stay in the table and still count towards numbering, yet a second delete treats
  // the row as absent.
  Json deleted = error("delete_register_row", {{"id", second}, {"version", version()}});
  EXPECT_EQ(deleted["message"], "Row not found.");
}

TEST_F(RegistersTest, RefusedSavesWriteNothing) {
  std::int32_t claim = add("claims", {{"event_date", "2026-03-01"}});
  std::int32_t other = create_project("P2")["id"].get<int>();
  // Taken after the claim and the second project exist, so the snapshot holds only the set-up and
  // not the refused saves.
  std::string before = stored();
  struct Case {
    Json args;
    const char* kind;
    const char* message;
  };
  auto args = [&](const std::string& reg, const Json& row, std::int32_t v) {
    return Json{{"projectId", project}, {"version", v}, {"register", reg}, {"row", row}};
  };
  // Read once for all cases: as none of them may write, the number must stay current down to the
  // last. Using v - 1 gives the stale copy for the conflict case.
  std::int32_t v = version();
  // The order of checks matters. The claims case has both an impossible date and a bad status, and
  // the date is what gets reported. "open" is refused because statuses match by case. The last two
  // cases use a real row id, once under another register and once under another project, and
  // neither may find it.
  const Case cases[] = {
      {args("risks", {{"ref", ""}, {"status", ""}, {"values", Json::object()}}, v), "invalid", "Unknown register."},
      {args("claims", {{"ref", ""}, {"status", "Bad"}, {"values", {{"event_date", "2026-02-30"}}}}, v), "invalid",
       "Event date must be a date (YYYY-MM-DD)."},
      {args("risk", {{"ref", ""}, {"status", "open"}, {"values", Json::object()}}, v), "invalid", "Choose a status."},
      {args("risk", {{"ref", ""}, {"status", ""}, {"values", Json::object()}}, v - 1), "conflict",
       "Someone saved a newer copy of this project."},
      {args("risk", {{"id", claim}, {"ref", ""}, {"status", ""}, {"values", Json::object()}}, v), "notFound", "Row not found."},
      {Json{{"projectId", other}, {"version", 1}, {"register", "claims"},
            {"row", {{"id", claim}, {"ref", ""}, {"status", ""}, {"values", Json::object()}}}},
       "notFound", "Row not found."},
  };
  for (const Case& c : cases) {
    Json e = error("save_register_row", c.args);
    EXPECT_EQ(e["kind"], c.kind) << c.args.dump();
    EXPECT_EQ(e["message"], c.message) << c.args.dump();
  }
  EXPECT_EQ(stored().substr(0, before.size()), before.substr(0, before.size()));
  // A number where text is expected fails while the arguments are being read, so it ends as
  // Rejected and not as one of the kinds above.
  Reply bad = save("risk", {{"ref", ""}, {"status", ""}, {"values", {{"owner", 5}}}});
  EXPECT_EQ(bad.status, Reply::Status::Rejected);
}

TEST_F(RegistersTest, TheViewOrdersRowsAndCarriesTotalsCountsAndSettings) {
  add("contra", {{"amount", "100.005"}}, "B");
  std::int32_t a = add("contra", {{"amount", "0.004"}}, "A");
  add("contra", {{"amount", "5"}}, "C");
  // Sort values are forced by SQL so that A and C tie, which makes the reference decide between
  // them.
  sql("UPDATE register_rows SET sort = 2 WHERE ref = 'B'");
  sql("UPDATE register_rows SET sort = 1 WHERE ref IN ('A', 'C')");
  // Braced lists are evaluated left to right, so the row is added before version() is read.
  // Swapping the two entries would send the version from before the add.
  ok("delete_register_row", {{"id", add("claims", Json::object())}, {"version", version()}});
  // Leaves sort out so the row takes the column's default and comes first. Its amount is a JSON
  // number, not text, which the view must read as no values at all.
  sql("INSERT INTO register_rows (uuid, project_id, register, ref, data, created_at, updated_at) VALUES "
      "('u1', " + std::to_string(project) + ", 'contra', 'Z', '{\"amount\":5}', 'x', 'x')");
  Json v = view("contra");
  std::string refs;
  for (const Json& r : v["rows"]) refs += r["ref"].get<std::string>();
  EXPECT_EQ(refs, "ZACB");  // sort 0, then 1 (A, C by reference), then 2
  EXPECT_EQ(v["rows"][0]["values"], Json::object());
  EXPECT_EQ(v["rows"][1]["id"], a);
  // 100.005 + 0.004 + 5 is 105.009, shown as 105.01. Had the numeric 5 in row Z been counted, the
  // total would be 110.01.
  EXPECT_EQ(v["totals"], (Json{{"amount", "105.01"}}));
  // Each entry is key, label and number of rows. The claims row deleted above is not counted here,
  // unlike in reference numbering.
  EXPECT_EQ(v["registers"][1], Json::array({"claims", "Claims & EOT", 0}));
  EXPECT_EQ(v["registers"][6], Json::array({"contra", "Contra-charges & back-charges", 4}));
  // Weights are filled in for the price adjustment register; other views such as this one carry
  // null.
  EXPECT_EQ(v["weights"], nullptr);
  EXPECT_EQ(v["def"]["cols"][0], (Json{{"key", "date"}, {"label", "Date"}, {"kind", "date"}, {"computed", false},
                                        {"options", Json::array()}}));

  std::string id = std::to_string(project);
  // Only a JSON integer is taken, negative ones included. A text, 14.0 or a missing key falls back
  // to 28.
  const std::pair<const char*, int> thresholds[] = {{R"({"noticeDays":14})", 14},   {R"({"noticeDays":-3})", -3},
                                                    {R"({"noticeDays":"14"})", 28}, {R"({"noticeDays":14.0})", 28},
                                                    {"{}", 28}};
  for (auto [text, days] : thresholds) {
    sql("UPDATE project_settings SET thresholds = '" + std::string(text) + "' WHERE project_id = " + id);
    EXPECT_EQ(view("claims")["noticeDays"], days) << text;
  }
  // No weights have been saved for this project, so these are the defaults.
  EXPECT_EQ(view("priceadj")["weights"], Json::array({"0.15", "0.35", "0.15", "0.35"}));
  Json e = error("list_register", {{"projectId", project}, {"register", "risks"}});
  EXPECT_EQ(e["message"], "Unknown register.");
}

// A long register is read and written a part a thread: its rows still come
// in their order, each with its own computed values, and the totals hold them all.
TEST_F(RegistersTest, ALongRegisterIsListedInOrderWithEveryRowsOwnValues) {
  constexpr int kRows = 9'000;
  // Row i gets sort 9000 - i, the reverse of insertion order, so rows returned by id would fail.
  // For i = 1234 the stored texts are committed 1234.34 and invoiced 2.00, as 1234 % 7 is 2,
  // leaving 1232.34 uninvoiced.
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kRows) +
      ") INSERT INTO register_rows (uuid, project_id, register, ref, data, sort, created_at, updated_at) "
      "SELECT 'u' || i, " + std::to_string(project) + ", 'commitments', printf('PO-%05d', i), "
      "json_object('committed', printf('%d.%02d', i, i % 100), 'invoiced', printf('%d.00', i % 7)), "
      "" + std::to_string(kRows) + " - i, 'x', 'x' FROM n");
  const Json v = view("commitments");
  ASSERT_EQ(v["rows"].size(), std::size_t(kRows));
  // Formats whole cents, so the expected figures never pass through floating point. It suits
  // amounts of zero or more, which holds here: for i below 7 the remainder is just i cents.
  auto money = [](std::int64_t cents) { return fmt::format("{}.{:02}", cents / 100, cents % 100); };
  // Needs 64 bits: the committed sum is 4,050,895,500 cents, beyond a signed 32-bit integer.
  std::int64_t committed = 0, uninvoiced = 0;
  for (int k = 0; k < kRows; ++k) {
    const int i = kRows - k;  // sorted by sort, the last inserted first
    const Json& row = v["rows"][std::size_t(k)];
    const std::int64_t c = std::int64_t(i) * 100 + i % 100, left = c - std::int64_t(i % 7) * 100;
    committed += c;
    uninvoiced += left;
    // Fatal checks stop at the first wrong row instead of reporting thousands of them.
    ASSERT_EQ(row["ref"], fmt::format("PO-{:05}", i)) << k;
    ASSERT_EQ(row["values"]["committed"], money(c)) << k;
    ASSERT_EQ(row["values"]["uninvoiced"], money(left)) << k;
  }
  // Works out at 40508955.00 committed and 40481955.00 uninvoiced, so a part left out or added
  // twice would show.
  EXPECT_EQ(v["totals"]["committed"], money(committed));
  EXPECT_EQ(v["totals"]["uninvoiced"], money(uninvoiced));
}

TEST_F(RegistersTest, StoredValuesReadAlikeInEveryFormTheFileMayHold) {
  // Each row's stored text (the file holds valid JSON) and the values the
  // view reads from it: an object of texts in any JSON form, and nothing from
  // anything else.
  struct Case {
    const char* data;
    Json values;
  };
  // A repeated key keeps its last value. One value that is not text empties the whole row, so the
  // party beside a numeric amount is lost too, and so does a byte that is not valid UTF-8.
  const Case cases[] = {
      {R"({"party":"Acme","amount":"5.00"})", {{"amount", "5.00"}, {"party", "Acme"}}},
      {R"({"party":"A \"B\" \\ C\/D\n"})", {{"party", "A \"B\" \\ C/D\n"}}},
      {R"({"party":"caf\u00e9"})", {{"party", "caf\u00e9"}}},
      {"{ \"party\" : \"Acme\" }", {{"party", "Acme"}}},
      {R"({"party":"x","party":"y"})", {{"party", "y"}}},
      {R"({"party":"Acme","amount":5})", Json::object()},
      {R"({"party":null})", Json::object()},
      {"{\"party\":\"\xff\"}", Json::object()},
      {R"(["party"])", Json::object()},
      {"{}", Json::object()},
  };
  const std::string id = std::to_string(project);
  int n = 0;
  for (const Case& c : cases) {
    // The text travels as a hex blob cast to TEXT, so quotes, backslashes and the lone 0xFF byte
    // arrive unchanged. The sort value n keeps the view's rows in step with the cases.
    sql("INSERT INTO register_rows (uuid, project_id, register, ref, data, sort, created_at, updated_at) VALUES ('u" +
        std::to_string(n) + "', " + id + ", 'contra', 'R" + std::to_string(n) + "', CAST(X'" +
        [&] {
          std::string hex;
          // Read as unsigned char so that 0xFF becomes FF; a signed char would format as a
          // negative number.
          for (const unsigned char ch : std::string(c.data)) hex += fmt::format("{:02X}", ch);
          return hex;
        }() + "' AS TEXT), " + std::to_string(n) + ", 'x', 'x')");
    ++n;
  }
  Json v = view("contra");
  ASSERT_EQ(v["rows"].size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(v["rows"][i]["values"], cases[i].values) << cases[i].data;
  }
  // As the shells send it: the same tree, written as every reply is.
  Reply shell = Dispatcher(state, command_table()).call_for_shell("list_register", {{"projectId", project}, {"register", "contra"}});
  // Compared as text and not as trees, so key order and escaping must match too.
  EXPECT_EQ(wire_text(shell.value), compact_json(v));
}

TEST_F(RegistersTest, PriceWeightsMustBeFourNonNegativeNumbersAddingUpToOne) {
  struct Case {
    std::vector<std::string> weights;
    const char* result;  // stored settings, or the refusal
  };
  // Blank weights are stored as 0. The -0.1 set does add up to 1, so only the sign check can
  // refuse it, and the other three in the "x" set already make 1, so reading x as zero would let
  // it through. "1,0" is not read as a decimal 1.0, which would have been accepted.
  const Case cases[] = {
      {{"0.15", "0.35", "0.15", "0.35"}, R"({"a":"0.15","b":"0.35","c":"0.15","d":"0.35"})"},
      {{"0.2", "0.3", "0.25", "0.25"}, R"({"a":"0.2","b":"0.3","c":"0.25","d":"0.25"})"},
      {{"1", "", " ", ""}, R"({"a":"1","b":"0","c":"0","d":"0"})"},
      {{"0.333", "0.333", "0.333", "0"}, "The weights a + b + c + d must add up to 1."},
      {{"-0.1", "0.6", "0.25", "0.25"}, "Weights cannot be negative."},
      {{"x", "0.5", "0.25", "0.25"}, "a must be a number."},
      {{"1,0", "", "", ""}, "The weights a + b + c + d must add up to 1."},
  };
  for (const Case& c : cases) {
    std::int32_t v = version();
    Reply r = call("set_price_weights", {{"projectId", project}, {"version", v}, {"weights", c.weights}});
    // An accepted set moves the version by exactly one and a refused set leaves it alone. The
    // result field is compared with the stored settings or the message accordingly.
    if (r.status == Reply::Status::Ok) {
      EXPECT_EQ(r.value, Json(nullptr));
      EXPECT_EQ(version(), v + 1);
      // Without a filter this still yields one line, so a later save must replace the settings row
      // and not add another.
      EXPECT_EQ(sql("SELECT settings FROM register_settings"), std::string(c.result) + "");
    } else {
      EXPECT_EQ(r.value["message"], c.result);
      EXPECT_EQ(version(), v);
    }
  }
  ok("set_price_weights", {{"projectId", project}, {"version", version()}, {"weights", {"0.10", "0.40", "0.20", "0.30"}}});
  // The view drops trailing zeros, while the audit event below keeps the text as it was sent, such
  // as 0.10.
  EXPECT_EQ(view("priceadj")["weights"], Json::array({"0.1", "0.4", "0.2", "0.3"}));
  EXPECT_EQ(sql("SELECT entity, entity_id, action, before, after FROM audit_events WHERE entity = 'register_settings' "
                "ORDER BY id DESC LIMIT 1"),
            "register_settings|NULL|price_weights|NULL|{\"a\":\"0.10\",\"b\":\"0.40\",\"c\":\"0.20\",\"d\":\"0.30\"}");
  // c is a number here instead of text, so it alone falls back to its default 0.15. The weights
  // then add up to 0.95, which shows that the sum is not checked on reading.
  sql(R"(UPDATE register_settings SET settings = '{"a":"0.1","b":"0.4","c":0.2,"d":"0.3"}')");
  EXPECT_EQ(view("priceadj")["weights"], Json::array({"0.1", "0.4", "0.15", "0.3"}));
  // The wrong count is caught while the arguments are read, so the reply is plain text and not an
  // object with a message.
  Reply three = call("set_price_weights", {{"projectId", project}, {"version", version()}, {"weights", {"1", "0", "0"}}});
  EXPECT_EQ(three.status, Reply::Status::Rejected);
  EXPECT_NE(three.value.get<std::string>().find("an array of length 4"), std::string::npos) << three.value.dump();
}

// Loads the workbook twice because openpyxl returns either formulas or the results cached in the
// file, and it calculates nothing itself. The lists count from 0, so rows[2] is sheet row 3.
constexpr const char* kReadWorkbook = R"(
import json, sys, openpyxl
formulas = openpyxl.load_workbook(sys.argv[1])
values = openpyxl.load_workbook(sys.argv[1], data_only=True)
f, v = formulas.active, values.active
rows = [[f.cell(r, c).value for c in range(1, f.max_column + 1)] for r in range(1, f.max_row + 1)]
cached = [[v.cell(r, c).value for c in range(1, v.max_column + 1)] for r in range(1, v.max_row + 1)]
print(json.dumps({"title": f.title, "rows": rows, "cached": cached}, default=str))
)";

TEST_F(RegistersTest, TheWorkbookHoldsFormulasCachedValuesAndTheTotalRow) {
  test::TempDir dir;
  add("risk", {{"type", "Risk"}, {"p", "3"}, {"i", "5"}, {"impact", "1,000.30"}, {"prob", "15"}}, "", "Open");
  add("risk", {{"owner", "Ann"}});  // no formula over a row whose emv is empty
  auto path = dir.path() / "risk.xlsx";
  EXPECT_EQ(ok("export_register", {{"projectId", project}, {"register", "risk"}, {"path", path.string()}}), nullptr);
  // Sheet row 1 is the title, row 2 the headings, and data starts at row 3.
  Json book = Json::parse(test::run_python(dir.path(), kReadWorkbook, {path.string()}));
  EXPECT_EQ(book["title"], "Risk & opportunity");
  EXPECT_EQ(book["rows"][0][0], "P1 \u2014 P1 tower \u2014 Risk & opportunity");
  EXPECT_EQ(book["rows"][1][0], "Ref.");
  EXPECT_EQ(book["rows"][1][12], "Status");
  const Json& first = book["rows"][2];
  EXPECT_EQ(first[0], "R-001");
  EXPECT_EQ(first[7], "=F3*G3");
  EXPECT_EQ(first[10], "=ROUND(I3*J3/100,2)");
  // 1000.30 * 15 / 100 is 150.045, rounded to 150.05. The grouping comma in the input must be
  // ignored to get there.
  EXPECT_EQ(book["cached"][2][10], 150.05);
  EXPECT_EQ(book["cached"][2][7], 15);
  EXPECT_EQ(first[12], "Open");
  EXPECT_EQ(book["rows"][3][10], nullptr);
  // Two data rows fill sheet rows 3 and 4, and the total stands in row 6 with a row between.
  // Column H, the product of F and G, is not summed.
  EXPECT_EQ(book["rows"][5][0], "Total");
  EXPECT_EQ(book["rows"][5][7], nullptr);
  EXPECT_EQ(book["rows"][5][8], "=SUM(I3:I4)");
  EXPECT_EQ(book["rows"][5][10], "=SUM(K3:K4)");
  EXPECT_EQ(book["cached"][5][10], 150.05);
  EXPECT_EQ(sql("SELECT type, file FROM exports"), "register:risk|" + path.string() + "");

  // Price adjustment: the weights in the formula, and a base rounding to 0.00 counting as 0.
  add("priceadj", {{"value", "100000"}, {"lo", "0.004"}, {"ln", "110"}, {"eo", "1"}, {"en", "1"}, {"mo", "1"}, {"mn", "1"}});
  auto pa = dir.path() / "pa.xlsx";
  ok("export_register", {{"projectId", project}, {"register", "priceadj"}, {"path", pa.string()}});
  Json pbook = Json::parse(test::run_python(dir.path(), kReadWorkbook, {pa.string()}));
  // The base is tested after rounding, but the division uses the raw cell. Here D3 is 0.004, so
  // its ratio counts as 0 instead of 110 / 0.004 = 27500.
  EXPECT_EQ(pbook["rows"][2][9], "=ROUND(0.15+0.35*IF(ROUND(D3,2)=0,0,E3/D3)+0.15*IF(ROUND(F3,2)=0,0,G3/F3)+0.35*"
                                  "IF(ROUND(H3,2)=0,0,I3/H3),4)");
  // 0.15 + 0.35 * 0 + 0.15 * 1 + 0.35 * 1 = 0.65.
  EXPECT_EQ(pbook["cached"][2][9], 0.65);
  EXPECT_EQ(pbook["rows"][2][10], "=ROUND(C3*(J3-1),2)");

  // An empty register still writes a sheet; an unknown one writes nothing.
  auto empty = dir.path() / "bonds.xlsx";
  ok("export_register", {{"projectId", project}, {"register", "bonds"}, {"path", empty.string()}});
  Json ebook = Json::parse(test::run_python(dir.path(), kReadWorkbook, {empty.string()}));
  EXPECT_EQ(ebook["rows"][3][0], "Total");
  // With no data the last data row works out as 2, just above the first, hence the reversed range.
  EXPECT_EQ(ebook["rows"][3][3], "=SUM(D3:D2)");
  auto none = dir.path() / "none.xlsx";
  EXPECT_EQ(error("export_register", {{"projectId", project}, {"register", "x"}, {"path", none.string()}})["message"],
            "Unknown register.");
  EXPECT_FALSE(std::filesystem::exists(none));
  // The folder "no" does not exist, so the write itself fails. Only the start of the message is
  // checked, as the rest may vary.
  Json missing = error("export_register", {{"projectId", project}, {"register", "risk"},
                                           {"path", (dir.path() / "no" / "r.xlsx").string()}});
  EXPECT_EQ(missing["kind"], "database");
  EXPECT_EQ(missing["message"].get<std::string>().rfind("Could not write the workbook: ", 0), 0u);
  // Counts the risk, price adjustment and bonds exports; the unknown register and the failed write
  // leave no record.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM exports"), "3");
}

// The key "risks" is unknown as well, so forbidden, not "Unknown register.", proves which check
// runs first.
TEST_F(RegistersTest, AccessIsCheckedBeforeTheRegisterKey) {
  std::int32_t viewer = add_user("site1", {"site"});
  sign_in(viewer);
  Json e = error("list_register", {{"projectId", project}, {"register", "risks"}});
  EXPECT_EQ(e["kind"], "forbidden");
}

}  // namespace
}  // namespace kv::testing
