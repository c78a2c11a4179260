// The dashboard's manual inputs: value rules, references, saves and deletes
// through the dispatcher, the template workbook and its upload.
#include <fmt/format.h>

#include "domain/calendar_date.hpp"
#include "domain/dashboard/input_date.hpp"
#include "repo/dashboard/input_types.hpp"
#include "support/change_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/workbook_files.hpp"

namespace kv::testing {
namespace {

using dash::ColumnValue;

// The empty string in the second column means no date. Serial days count from 1899-12-30, so 1 is
// 1899-12-31 and 45000 is 2023-03-15. A time of day is dropped, in ISO text as in 45000.75, and
// slashed dates read day first, so 5/3/2024 is 5 March. The bounds are tried on both sides:
// 2958465.9 still falls on 9999-12-31 while 2958466 is refused, and so is 0.5, whose whole part is
// 0.
TEST(DashboardInputDate, ReadsIsoDayMonthYearAndSerialDays) {
  const std::pair<const char*, const char*> cases[] = {
      {"2023-03-15", "2023-03-15"}, {" 2024-03-05T10:30:00 ", "2024-03-05"}, {"2023-03-15 08:00", "2023-03-15"},
      {"15/03/2023", "2023-03-15"}, {"5/3/2024", "2024-03-05"},            {"45000", "2023-03-15"},
      {"45000.75", "2023-03-15"},   {"1", "1899-12-31"},                    {"2958465.9", "9999-12-31"},
      {"31/02/2023", ""},           {"2958466", ""},                        {"0.5", ""},
      {"", ""},                     {"abc", ""},                            {"2023-13-01", ""},
      {"inf", ""},
  };
  for (const auto& [text, want] : cases) {
    // A refused date is turned into an empty string, so good and refused texts share one
    // comparison.
    auto day = parse_input_date(text);
    EXPECT_EQ(day ? calendar_date_text(*day) : std::string(), want) << text;
  }
}

// Folds the possible outcomes into one string so that a table row can state what it wants. An
// error gets a leading "!", text is put in quotes and an integer is left bare, which keeps the
// stored text '5' apart from the number 5.
std::string stored(const Result<ColumnValue>& value) {
  // The error case has to come first, because the lines below dereference the value.
  if (!value) return "!" + value.error().message;
  if (const auto* n = std::get_if<std::int64_t>(&*value)) return std::to_string(*n);
  if (const auto* s = std::get_if<std::string>(&*value)) return "'" + *s + "'";
  // Neither an integer nor text is held here; the tables expect this for blank numbers and
  // percentages.
  return "NULL";
}

// Looks a field up by its exact key in the type's own list and returns a reference into that list,
// not a copy. The type key must be a known one, as the lookup result is dereferenced directly.
const dash::InputField& field(std::string_view type, std::string_view key) {
  for (const auto& f : (*dash::find_input_type(type))->fields) {
    if (f.key == key) return f;
  }
  // A mistyped key in a table ends the test with this exception, as there is no field to return a
  // reference to.
  throw std::logic_error("no such field");
}

// Runs texts through input_column_value and compares the column value, or the refusal message,
// that comes back.
TEST(DashboardInputValues, EachKindStoresOrRefusesItsText) {
  struct Case {
    const char* type;
    const char* field;
    const char* text;
    const char* want;
  };
  // Percentages are stored so that 1000000 is 100 %. Without a sign, 0.6 and 1 are read as
  // fractions, giving 600000 and 1000000, but "0.5%" is half a percent, 5000. Money is stored in
  // hundredths and rounds half away from zero: 12.345 is 1234.5 hundredths and becomes 1235, its
  // negative -1235. Days are cut towards zero, so -3.7 gives -3, and they refuse the thousands
  // commas that money accepts. A choice takes the listed spelling whatever its case, and a blank
  // one becomes the first option.
  const Case cases[] = {
      {"anticipated_variations", "likelihood", "60", "600000"},
      {"anticipated_variations", "likelihood", " 60 % ", "600000"},
      {"anticipated_variations", "likelihood", "0.6", "600000"},
      {"anticipated_variations", "likelihood", "1", "1000000"},
      {"anticipated_variations", "likelihood", "0", "0"},
      {"anticipated_variations", "likelihood", "0.5%", "5000"},
      {"anticipated_variations", "likelihood", "150", "!Likelihood % must be a percentage."},
      {"anticipated_variations", "likelihood", "-5", "!Likelihood % must be a percentage."},
      {"anticipated_variations", "likelihood", "sixty", "!Likelihood % must be a percentage."},
      {"anticipated_variations", "likelihood", "", "NULL"},
      {"early_warnings", "potential_cost", "1,250,000", "125000000"},
      {"early_warnings", "potential_cost", "12.345", "1235"},
      {"early_warnings", "potential_cost", "-12.345", "-1235"},
      {"early_warnings", "potential_cost", "  ", "NULL"},
      {"early_warnings", "potential_cost", "abc", "!Potential cost must be a number."},
      {"early_warnings", "potential_cost", "1e20", "!value 100000000000000000000 does not fit in a 64-bit scaled integer"},
      {"early_warnings", "potential_delay", "12.9", "12"},
      {"early_warnings", "potential_delay", "-3.7", "-3"},
      {"early_warnings", "potential_delay", "1,000", "!Potential delay (days) must be a number."},
      {"early_warnings", "potential_delay", "1e20", "0"},
      {"early_warnings", "raised_date", "15/03/2023", "'2023-03-15'"},
      {"early_warnings", "raised_date", "45000", "'2023-03-15'"},
      {"early_warnings", "raised_date", " 31/02/2023 ", "!Raised: \"31/02/2023\" is not a date."},
      {"early_warnings", "likelihood", "high", "'High'"},
      {"early_warnings", "likelihood", "", "'High'"},
      {"early_warnings", "likelihood", "Very high", "!Likelihood must be one of High, Medium, Low."},
      {"early_warnings", "status", "closed", "'Closed'"},
      {"early_warnings", "title", " \n Access road \n", "'Access road'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stored(dash::input_column_value(field(c.type, c.field), c.text)), c.want) << c.field << " " << c.text;
  }
}

// A match key lets an uploaded row find its stored row. The primary key starts with "a:" and the
// fallback with "b:", so a reference can't be mistaken for a title with the same text. Values are
// trimmed and lower-cased first: " EW-003 " gives "a:ew-003".
TEST(DashboardInputValues, MatchKeysUseDatesLowerCaseAndTheFallback) {
  const auto& ew = **dash::find_input_type("early_warnings");
  const auto& remarks = **dash::find_input_type("remarks");
  auto keys = dash::input_match_keys(ew, {{"ref", " EW-003 "}, {"title", "Access Road"}});
  EXPECT_EQ(keys.primary, "a:ew-003");
  EXPECT_EQ(keys.fallback, "b:access road");
  // A blank reference gives no primary key, so rows without one do not match each other by it.
  EXPECT_FALSE(dash::input_match_keys(ew, {{"ref", " "}}).primary);
  for (const char* date : {"2023-03-15", "15/03/2023", "45000"}) {
    // Three spellings of one day must give one key. The parts are joined by the control character
    // 0x1f; the escape ends before "slab" because s is not a hex digit.
    EXPECT_EQ(dash::input_match_keys(remarks, {{"date", date}, {"text", "Slab"}}).primary, "a:2023-03-15\x1fslab");
  }
  // One blank part is enough to leave the remark without a primary key, even though its text is
  // filled in.
  EXPECT_FALSE(dash::input_match_keys(remarks, {{"date", ""}, {"text", "Slab"}}).primary);
  // Type keys are compared exactly, unlike the sheet names of an upload, where case doesn't
  // matter.
  EXPECT_FALSE(dash::find_input_type("Early_Warnings"));
}

// Gives the tests a project P1 and short forms of the input commands. They go through the
// dispatcher, so rights, versions and auditing take part as well as the value rules.
class DashboardInputsTest : public ChangeTest {
 protected:
  // The base is set up before the project is added; the helpers below then use the project's id.
  void SetUp() override {
    ChangeTest::SetUp();
    project = add_contract_project("P1");
  }
  // A null id adds a row and a given id updates that row. The reply to an added row is its new id,
  // which callers read as an integer.
  Json save(const char* kind, Json values, Json id = nullptr) {
    return write("save_dashboard_input", project, {{"projectId", project}, {"kind", kind}, {"id", id}, {"values", values}});
  }
  // Sends the same arguments as save but expects a refusal, and returns the error with its kind
  // and message.
  Json save_error(const char* kind, Json values, Json id = nullptr) {
    return write_error("save_dashboard_input", project,
                       {{"projectId", project}, {"kind", kind}, {"id", id}, {"values", values}});
  }
  Json remove(const char* kind, std::int32_t id) {
    return write("delete_dashboard_input", project, {{"projectId", project}, {"kind", kind}, {"id", id}});
  }
  // Lists the inputs afresh and picks one kind; the field texts of a row are under its "values".
  Json rows(const char* kind) { return ok("list_dashboard_inputs", {{"projectId", project}})["rows"][kind]; }
  // With apply false the upload is a trial that counts new and updated rows; with true it writes
  // them. The current project version is sent unless the caller passes another one to provoke a
  // conflict.
  Json upload(const std::filesystem::path& path, bool apply, std::optional<std::int32_t> stale = std::nullopt) {
    Reply r = call("upload_dashboard_inputs", {{"projectId", project},
                                               {"version", stale.value_or(version(project))},
                                               {"path", path.string()},
                                               {"apply", apply}});
    // A failure is wrapped as an object with an "error" member instead of ending the test, so one
    // helper serves uploads that succeed and uploads that are refused.
    return r.status == Reply::Status::Ok ? r.value : Json{{"error", r.value}};
  }
  std::int32_t project = 0;
};

// Checks the form description and then how stored values are turned back into texts.
TEST_F(DashboardInputsTest, ListingGivesEveryTypeAndTheListedForms) {
  Json view = ok("list_dashboard_inputs", {{"projectId", project}});
  ASSERT_EQ(view["types"].size(), 5u);
  EXPECT_EQ(view["types"][0]["key"], "early_warnings");
  EXPECT_EQ(view["types"][0]["fields"][5],
            (Json{{"key", "likelihood"}, {"label", "Likelihood"}, {"kind", "select"}, {"options", {"High", "Medium", "Low"}}}));
  // A field without choices still has an options array, an empty one, so a reader need not test
  // for its absence.
  EXPECT_EQ(view["types"][3]["fields"][3], (Json{{"key", "by"}, {"label", "By"}, {"kind", "text"}, {"options", Json::array()}}));
  // Kinds without rows are listed as empty arrays, not left out.
  for (const char* kind : {"early_warnings", "anticipated_variations", "concerns", "remarks", "other_info"}) {
    EXPECT_EQ(view["rows"][kind], Json::array()) << kind;
  }
  // Fields left out here show what is filled in: an unset date lists as an empty string and an
  // unset status as "Anticipated". Money always comes back with two decimals, so "-20" becomes
  // "-20.00".
  save("anticipated_variations", {{"title", "Extra piles"}, {"estimated", "-20"}, {"likelihood", "12.5"}});
  save("remarks", {{"text", "Slab poured"}, {"by", "QS"}});
  Json av = rows("anticipated_variations")[0]["values"];
  EXPECT_EQ(av["estimated"], "-20.00");
  EXPECT_EQ(av["likelihood"], "12.5");
  EXPECT_EQ(av["identified_date"], "");
  EXPECT_EQ(av["status"], "Anticipated");
  EXPECT_EQ(rows("remarks")[0]["values"]["by"], "QS");
  // The field key "by" is stored in the column by_name, and a remark saved without a category gets
  // "Executive".
  EXPECT_EQ(sql("SELECT by_name, category FROM dash_remarks"), "QS|Executive");
}

// A new row without a reference gets the highest number in use plus one, padded to three digits.
TEST_F(DashboardInputsTest, ReferencesFollowTheHighestInUse) {
  std::int32_t first = save("early_warnings", {{"title", "A"}}).get<std::int32_t>();
  // A reference of spaces counts as none given, so this row becomes EW-002.
  std::int32_t second = save("early_warnings", {{"ref", "  "}, {"title", "B"}}).get<std::int32_t>();
  save("early_warnings", {{"title", "C"}});
  EXPECT_EQ(sql("SELECT group_concat(ref) FROM dash_early_warnings"), "EW-001,EW-002,EW-003");
  // Removing EW-002 leaves a gap that is not filled again: EW-003 is still the highest, so the
  // next row is EW-004.
  remove("early_warnings", second);
  save("early_warnings", {{"title", "D"}});
  EXPECT_EQ(sql("SELECT ref FROM dash_early_warnings ORDER BY id DESC LIMIT 1"), "EW-004");
  // An update keeps a blank reference blank; a given one is kept as given.
  save("early_warnings", {{"title", "A"}}, first);
  EXPECT_EQ(sql(fmt::format("SELECT ref FROM dash_early_warnings WHERE id = {}", first)), "");
  // The number is read from the given reference whatever its padding, so AV-7 is followed by
  // AV-008. The second save also shows that a row may be added with no values at all.
  save("anticipated_variations", {{"ref", "AV-7"}});
  save("anticipated_variations", Json::object());
  EXPECT_EQ(sql("SELECT group_concat(ref) FROM dash_anticipated_variations"), "AV-7,AV-008");
  save("concerns", {{"area", "Roof"}});
  EXPECT_EQ(sql("SELECT area FROM dash_concerns"), "Roof");
  // The audit row holds the values as sent, without the reference given.
  EXPECT_EQ(sql("SELECT entity, action, after FROM audit_events WHERE entity = 'dash_early_warnings' ORDER BY id LIMIT 1"),
            R"(dash_early_warnings|save|{"title":"A"})");
}

// Covers unknown kinds, refused values, rows of another project and missing rights, and checks
// that none of the refused saves left a trace.
TEST_F(DashboardInputsTest, RefusalsWriteNothing) {
  std::int32_t other = add_contract_project("P2");
  // This row exists, but in P2. Saving or deleting it through P1 must answer "Row not found.",
  // just as for an id that isn't there.
  std::int32_t theirs = write("save_dashboard_input", other,
                              {{"projectId", other}, {"kind", "concerns"}, {"id", nullptr}, {"values", {{"area", "X"}}}})
                            .get<std::int32_t>();
  // Kept to show below that the refused writes did not raise the project's version.
  const std::int32_t before = version(project);
  EXPECT_EQ(save_error("risks", Json::object())["message"], "Unknown input type.");
  // The version sent here is wrong too, yet the kind is what gets reported: it is checked before
  // the version.
  EXPECT_EQ(error("save_dashboard_input", {{"projectId", project}, {"version", 999}, {"kind", "Early_Warnings"},
                                           {"id", nullptr}, {"values", Json::object()}})["message"],
            "Unknown input type.");
  // The title is good and the cost is not; the row is refused as a whole, as the count of 0
  // further down confirms.
  EXPECT_EQ(save_error("early_warnings", {{"title", "A"}, {"potential_cost", "abc"}})["message"],
            "Potential cost must be a number.");
  EXPECT_EQ(save_error("concerns", {{"area", "Y"}}, theirs), (Json{{"kind", "notFound"}, {"message", "Row not found."}}));
  EXPECT_EQ(write_error("delete_dashboard_input", project, {{"projectId", project}, {"kind", "concerns"}, {"id", theirs}}),
            (Json{{"kind", "notFound"}, {"message", "Row not found."}}));
  EXPECT_EQ(version(project), before);
  EXPECT_EQ(sql("SELECT count(*) FROM dash_early_warnings"), "0");
  EXPECT_EQ(sql("SELECT area FROM dash_concerns"), "X");
  // Values must arrive as texts. A JSON number gives the status Rejected, which is read from the
  // raw reply here.
  EXPECT_EQ(call("save_dashboard_input", {{"projectId", project}, {"version", before}, {"kind", "concerns"},
                                          {"id", nullptr}, {"values", {{"area", 5}}}})
                .status,
            Reply::Status::Rejected);

  // Reading needs the dashboard at read level, saving at write level.
  std::int32_t viewer = add_user("viewer", {"commercial"}, "viewer");
  // Membership is added by hand, so that what stops the viewer from saving is the access level and
  // not being outside the project.
  sql(fmt::format("INSERT INTO project_members (project_id, user_id) VALUES ({}, {})", project, viewer));
  sign_in(viewer);
  EXPECT_EQ(rows("concerns"), Json::array());
  EXPECT_EQ(save_error("concerns", {{"area", "Z"}})["kind"], "forbidden");
  // The viewer was made a member of P1 alone, so even listing P2 is refused.
  EXPECT_EQ(error("list_dashboard_inputs", {{"projectId", other}})["message"], "You are not a member of this project.");
}

// The listing shows 0.5 % as "0.5", which the fraction rule alone would read as 50 %. A text equal
// to the listed form of the stored value must therefore leave that value as it is.
TEST_F(DashboardInputsTest, APercentageSentBackAsListedKeepsItsValue) {
  std::int32_t id = save("anticipated_variations", {{"title", "Piles"}, {"likelihood", "0.5%"}}).get<std::int32_t>();
  Json values = rows("anticipated_variations")[0]["values"];
  EXPECT_EQ(values["likelihood"], "0.5");
  // Sends the listed values back untouched: 5000 has to stay 5000 and not become 500000.
  save("anticipated_variations", values, id);
  EXPECT_EQ(sql("SELECT likelihood_s FROM dash_anticipated_variations"), "5000");
  values["likelihood"] = "0.6";  // typed anew: the fraction rule applies
  save("anticipated_variations", values, id);
  EXPECT_EQ(sql("SELECT likelihood_s FROM dash_anticipated_variations"), "600000");
}

// Prints the workbook as JSON: the sheet names, the cell values by sheet title and the widths of
// three columns. Rows and cells count from 0 in the result, so index 0 is the header row. Values
// that JSON can't hold are written as text through default=str.
constexpr const char* kReadTemplate = R"(
import json, sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
out = {"sheets": book.sheetnames}
for ws in book.worksheets:
    out[ws.title] = [[c.value for c in row] for row in ws.iter_rows()]
out["widths"] = [book["Early warnings"].column_dimensions[c].width for c in "ABD"]
print(json.dumps(out, default=str))
)";

// Downloads the filled template, checks its cells, then uploads the same file unchanged. Rows that
// have a match key must come back as updates.
TEST_F(DashboardInputsTest, TheTemplateHoldsTheRowsAndComesBackAsUpdates) {
  test::TempDir dir;
  save("early_warnings", {{"title", "Access road"}, {"potential_cost", "1,250,000"}, {"raised_date", "2025-03-31"},
                          {"likelihood", "low"}});
  save("early_warnings", {{"title", "Crane"}});
  save("anticipated_variations", {{"title", "Piles"}, {"likelihood", "0.5%"}, {"estimated", "1000"}});
  save("concerns", {{"area", "Roof"}});
  save("concerns", {{"area", "roof "}});  // shares the key of the first
  // Without an area this row has no match key, so the upload below can't recognise it and counts
  // it as new.
  save("concerns", {{"description", "no area"}});
  const auto path = dir.path() / "inputs.xlsx";
  EXPECT_EQ(ok("download_dashboard_inputs", {{"projectId", project}, {"path", path.string()}}), nullptr);
  Json book = Json::parse(test::run_python(dir.path(), kReadTemplate, {path.string()}));
  EXPECT_EQ(book["sheets"], (Json{"Early warnings", "Anticipated variations", "Areas of concern", "Remarks",
                                  "Other information", "How to fill"}));
  // A type without rows still gets its sheet, with the header row alone.
  EXPECT_EQ(book["Remarks"], (Json{{"Date", "Category", "Remark", "By"}}));
  const Json& ew = book["Early warnings"];
  EXPECT_EQ(ew[0][7], "Potential delay (days)");
  EXPECT_EQ(ew[1][0], "EW-001");
  EXPECT_EQ(ew[1][1], "2025-03-31");
  EXPECT_EQ(ew[1][5], "Low");
  // Money is written as a number in whole units, not in the stored hundredths; an unset amount
  // leaves the cell empty, as the next line checks.
  EXPECT_EQ(ew[1][6], 1250000);
  EXPECT_EQ(ew[2][6], nullptr);
  // The cell holds the percentage itself, 0.5 for 0.5 %, the same form that must survive the
  // upload.
  EXPECT_EQ(book["Anticipated variations"][1][5], 0.5);
  EXPECT_EQ(book["widths"][1], book["widths"][0]);
  EXPECT_NE(book["widths"][2], book["widths"][0]);  // a long field is wider
  EXPECT_EQ(book["How to fill"][4][0], "Likelihood % of anticipated variations: 60, 60% or 0.6 all mean 60 %.");

  const std::string stored_before = sql("SELECT * FROM dash_anticipated_variations");
  // The trial writes nothing but reports what applying would do. Two concerns have a key and one
  // has none, hence two updates and one new row; the empty Remarks sheet is still reported, with
  // zeros.
  Json trial = upload(path, false);
  EXPECT_EQ(trial, (Json{{{"kind", "early_warnings"}, {"label", "Early warnings"}, {"new", 0}, {"updates", 2}},
                         {{"kind", "anticipated_variations"}, {"label", "Anticipated variations"}, {"new", 0}, {"updates", 1}},
                         {{"kind", "concerns"}, {"label", "Areas of concern"}, {"new", 1}, {"updates", 2}},
                         {{"kind", "remarks"}, {"label", "Remarks"}, {"new", 0}, {"updates", 0}},
                         {{"kind", "other_info"}, {"label", "Other information"}, {"new", 0}, {"updates", 0}}}))
      << trial.dump();
  const std::int32_t before = version(project);
  EXPECT_EQ(upload(path, true), trial);
  // The whole upload raises the version by one, however many rows and types it touches.
  EXPECT_EQ(version(project), before + 1);
  // Rows keep their values (the 0.5 % included); the concern without an area comes back as new.
  EXPECT_EQ(sql("SELECT ref, likelihood_s, estimated_c FROM dash_anticipated_variations"), "AV-001|5000|100000");
  // Four areas joined by "/": "Roof", "roof" with its trailing space trimmed, and two empty ones,
  // the stored row without an area and its newly added copy.
  EXPECT_EQ(sql("SELECT group_concat(area, '/') FROM dash_concerns"), "Roof/roof//");
  EXPECT_EQ(sql("SELECT count(*) FROM dash_early_warnings"), "2");
  // The doubled braces are how fmt writes literal ones around the file path.
  EXPECT_EQ(sql("SELECT action, after FROM audit_events WHERE entity = 'dashboard_inputs'"),
            fmt::format(R"(upload|{{"file":"{}"}})", path.string()));
}

// Uploads a workbook filled in by hand, with a heading above the header row, uneven spelling, an
// unknown column and repeated rows.
TEST_F(DashboardInputsTest, UploadFindsSheetsHeadersAndMatches) {
  test::TempDir dir;
  save("early_warnings", {{"ref", "EW-003"}, {"title", "Piling"}});
  // The blank reference is replaced by EW-004 on saving. The upload then finds this row by its
  // title and, as the sheet has an empty cell in the reference column, blanks it.
  save("early_warnings", {{"ref", ""}, {"title", "Access road"}});
  std::int32_t remark = save("remarks", {{"date", "2023-03-15"}, {"text", "Slab"}, {"by", "QS"}}).get<std::int32_t>();
  const auto path = dir.path() / "filled.xlsx";
  // The header is found in the fourth row, and its cells may be labels or field keys in any case.
  // "ew-003 " matches by reference, "access road" by title, and EW-009 becomes a new row although
  // it repeats the stored title "Piling". The row of spaces is skipped. The first "New one" is
  // added and the second matches it, which makes two new rows and three updates.
  test::write_xlsx(path, {{" early warnings ", {{std::string("Register")},
                                          {},
                                          {},
                                          {std::string("Notes"), std::string(" ref. "), std::string("TITLE"),
                                           std::string("potential_cost")},
                                          {std::string("x"), std::string("ew-003 "), std::string("Piles"), 10.0},
                                          {std::string(""), std::string(""), std::string("access road")},
                                          {std::string(""), std::string("EW-009"), std::string("Piling")},
                                          {std::string(" ")},
                                          {std::string(""), std::string(""), std::string("New one")},
                                          {std::string(""), std::string(""), std::string("New one")}}},
                    {"REMARKS", {{std::string("Date"), std::string("Remark")},
                                 {45000.0, std::string("slab")},
                                 {std::string("15/03/2023"), std::string("Slab")},
                                 {std::string(""), std::string("Slab")}}},
                    {"Early warning", {{std::string("Ref."), std::string("Title")}}}});
  Json applied = upload(path, true);
  // "Early warning" in the singular names no type, so that sheet is passed over and two entries
  // remain. In Remarks, 45000 and 15/03/2023 are the same day and update one row; the undated line
  // is new.
  EXPECT_EQ(applied, (Json{{{"kind", "early_warnings"}, {"label", "Early warnings"}, {"new", 2}, {"updates", 3}},
                           {{"kind", "remarks"}, {"label", "Remarks"}, {"new", 1}, {"updates", 2}}}))
      << applied.dump();
  // The empty reference of "New one" shows that uploaded rows are not numbered as saved ones are.
  // It has to be an empty text, not NULL: a NULL would make the whole joined piece NULL, and
  // group_concat would skip it.
  EXPECT_EQ(sql("SELECT group_concat(ref || ':' || title || ':' || ifnull(potential_cost_c, '-'), ' ') FROM "
                "dash_early_warnings"),
            "ew-003:Piles:1000 :access road:- EW-009:Piling:- :New one:-");
  // An unmapped column keeps its stored text; a matched remark takes the last row's text.
  EXPECT_EQ(sql(fmt::format("SELECT date, text, by_name FROM dash_remarks WHERE id = {}", remark)), "2023-03-15|Slab|QS");
  EXPECT_EQ(sql("SELECT count(*) FROM dash_remarks"), "2");

  // A refused cell fails only the upload proper, naming its row; a stale version only the upload proper.
  const auto bad = dir.path() / "bad.xlsx";
  test::write_xlsx(bad, {{"Early warnings", {{std::string("Ref."), std::string("Potential cost")},
                                       {std::string("EW-100"), std::string("1")},
                                       {std::string("EW-101"), std::string("abc")}}}});
  // One less than the current version, as if the project had changed since the user loaded it.
  const std::int32_t stale = version(project) - 1;
  // The trial neither checks the cells nor compares the version, so it counts two new rows here.
  EXPECT_EQ(upload(bad, false, stale)[0]["new"], 2);
  // The bad cell is in this file too, but the version conflict is reported first.
  EXPECT_EQ(upload(bad, true, stale)["error"]["kind"], "conflict");
  // The row number is that of the worksheet, with the header as row 1, so a user can go straight
  // to the cell.
  EXPECT_EQ(upload(bad, true)["error"]["message"], "Early warnings row 3: Potential cost must be a number.");
  // The good row EW-100 comes before the refused one and must not stay either: an upload is
  // written whole or not at all.
  EXPECT_EQ(sql("SELECT count(*) FROM dash_early_warnings WHERE ref LIKE 'EW-10%'"), "0");

  const auto none = dir.path() / "none.xlsx";
  // Neither a near miss of a type's name nor the help sheet counts as an input sheet, even with a
  // fitting header.
  test::write_xlsx(none, {{"Early warning", {{std::string("Ref."), std::string("Title")}}},
                    {"How to fill", {{std::string("Title")}}}});
  EXPECT_EQ(upload(none, false)["error"]["message"],
            "No sheet named after an input type (e.g. \"Early warnings\") with a matching header row was found.");
  // A result of 0 from rfind with position 0 means the message starts with this text; the
  // remainder is left open.
  EXPECT_EQ(upload(dir.path() / "missing.xlsx", false)["error"]["message"].get<std::string>().rfind(
                "Cannot read the workbook: ", 0),
            0u);
}

}  // namespace
}  // namespace kv::testing
