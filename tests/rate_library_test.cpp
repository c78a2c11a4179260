// The rate library through the dispatcher: search, the form's save and
// delete, the workbook import and the copy of a project's priced items.
#include <fmt/format.h>

#include "base/clock.hpp"
#include "support/boq_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/workbook_files.hpp"

namespace kv::testing {
namespace {

// A blank form with all its fields present, since a form with fields left out is rejected before
// any rule is checked. The extra object overrides fields by key and can add those not set here,
// such as id and date.
Json rate_form(const std::string& description, const std::string& rate, Json extra = Json::object()) {
  Json r = {{"code", ""},     {"description", description}, {"unit", ""}, {"rate", rate},
            {"currency", ""}, {"source", ""},                {"tags", ""}};
  for (auto& [key, value] : extra.items()) r[key] = value;
  return r;
}

class RateLibraryTest : public BoqTest {
 protected:
  std::int32_t save(const Json& form) { return ok("save_library_rate", {{"rate", form}}).get<std::int32_t>(); }
  Json list(const std::string& query = "") { return ok("list_rate_library", {{"query", query}}); }
  // Keeps the order of the listing, so a comparison checks the sorting as well as the matches.
  std::vector<std::string> descriptions(const std::string& query = "") {
    std::vector<std::string> out;
    for (const Json& row : list(query)) out.push_back(row["description"]);
    return out;
  }
  // Every live row as code|description|unit|rate_s|currency|source|date|tags, by id.
  std::string rows() {
    // IFNULL prints a missing date as the word NULL, which keeps it apart from a date saved as an
    // empty text.
    return sql("SELECT code, description, unit, rate_s, currency, source, IFNULL(date, 'NULL'), tags "
               "FROM rate_library WHERE deleted_at IS NULL ORDER BY id");
  }
  // Returns the raw reply, because the import tests look at the status and at the error as well as
  // at the number of rows stored.
  Reply import(const std::filesystem::path& path) { return call("import_rate_library", {{"path", path.string()}}); }

  test::TempDir dir;
};

TEST_F(RateLibraryTest, SearchIsAnUnescapedLikeOnDescriptionCodeAndTagsInByteOrder) {
  save(rate_form("Concrete C30", "1"));
  save(rate_form("Formwork", "1", {{"code", "RC-CONCRETE"}}));
  save(rate_form("Rebar", "1", {{"tags", "concrete works"}}));
  save(rate_form("abc", "1"));
  save(rate_form("a-c", "1"));
  save(rate_form("a_c", "1"));
  save(rate_form("ac", "1"));
  save(rate_form("Mix 50/50", "1"));
  save(rate_form("Zinc", "1"));
  // Matches the query "concrete" too, but is deleted again, so it must be missing both from the
  // search and from the full list.
  const std::int32_t gone = save(rate_form("Concrete gone", "1"));
  ok("delete_library_rate", {{"id", gone}});

  // The query is trimmed and letter case is ignored. One row matches by its description, one by
  // its code and one by its tags.
  EXPECT_EQ(descriptions("  concrete  "), (std::vector<std::string>{"Concrete C30", "Formwork", "Rebar"}));
  EXPECT_EQ(descriptions("50%"), (std::vector<std::string>{"Mix 50/50"}));
  // The underscore stands for any one character, so "ac" does not match: it has nothing between
  // the two letters. The order follows the byte values, hyphen before underscore before the letter
  // b.
  EXPECT_EQ(descriptions("a_c"), (std::vector<std::string>{"a-c", "a_c", "abc"}));
  const std::vector<std::string> all = descriptions();
  // Ten rates were saved and one was deleted.
  ASSERT_EQ(all.size(), 9u);
  EXPECT_EQ(all.front(), "Concrete C30");
  EXPECT_EQ(all[4], "Zinc");  // upper case before lower case
  EXPECT_EQ(all.back(), "ac");
}

TEST_F(RateLibraryTest, ABlankQueryListsTheFirst2000LiveRowsByDescription) {
  // One recursive statement makes 2500 rows, far quicker than as many saves. The numbers are
  // padded with zeros so that text order and number order agree; otherwise "Rate 10" would come
  // before "Rate 2".
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2500) "
      "INSERT INTO rate_library (uuid, description, created_at, updated_at) "
      "SELECT 'u' || i, printf('Rate %05d', i), 'now', 'now' FROM n");
  const Json rows = list();
  ASSERT_EQ(rows.size(), 2000u);
  EXPECT_EQ(rows[0]["description"], "Rate 00001");
  EXPECT_EQ(rows[1999]["description"], "Rate 02000");
}

TEST_F(RateLibraryTest, SavedRatesAreScaledRoundedAndListedAsTheyRead) {
  // Sent, stored and listed forms of a rate. Commas between thousands, exponents and spaces around
  // the number are accepted, and a blank means 0. The fifth decimal rounds half away from zero in
  // both directions: 2.00005 gives 20001 and -2.00005 gives -20001.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"1,250.5", "12505000", "1250.5"}, {"", "0", "0"},         {"1e3", "10000000", "1000"},
      {"2.00005", "20001", "2.0001"},    {"-2.00005", "-20001", "-2.0001"}, {" 12.50 ", "125000", "12.5"},
  };
  for (const auto& [sent, stored, listed] : cases) {
    const std::int32_t id = save(rate_form("R", sent));
    EXPECT_EQ(sql(fmt::format("SELECT rate_s FROM rate_library WHERE id = {}", id)), stored) << sent;
    const Json row = list()[0];
    EXPECT_EQ(row["rate"], listed) << sent;
    // Deleted again so that the first row of the next listing is the rate just saved, whatever the
    // sort order makes of equal descriptions.
    ok("delete_library_rate", {{"id", id}});
  }

  // Code, description and unit lose their outer spaces, while currency, source and tags keep them.
  // The date is free text, so "Q3 2023" is stored as it stands.
  const std::int32_t id = save(rate_form(" Trench ", "5", {{"code", " E-1 "}, {"unit", " m3 "}, {"currency", " SAR "},
                                                           {"source", " list "}, {"tags", " dig "},
                                                           {"date", "Q3 2023"}}));
  EXPECT_EQ(rows(), "E-1|Trench|m3|50000| SAR | list |Q3 2023| dig ");
  EXPECT_EQ(list()[0], Json::parse(R"({"id": )" + std::to_string(id) + R"(, "code": "E-1", "description": "Trench",
      "unit": "m3", "rate": "5", "currency": " SAR ", "source": " list ", "date": "Q3 2023", "tags": " dig "})"));
  // Saving with an id replaces the whole row and is not a merge: code, unit, currency, source and
  // tags become blank because the form sends them blank, and a null date clears the old one.
  Json again = rate_form("Trench", "6", {{"id", id}, {"date", nullptr}});
  EXPECT_EQ(save(again), id);
  EXPECT_EQ(rows(), "|Trench||60000|||NULL|");
  // Saving to the library leaves no audit entries, unlike creating or adopting a rate analysis.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM audit_events WHERE entity LIKE '%rate%'"), "0");
}

TEST_F(RateLibraryTest, RefusalsWriteNothing) {
  const std::int32_t live = save(rate_form("Kept", "1"));
  const std::int32_t gone = save(rate_form("Gone", "1"));
  ok("delete_library_rate", {{"id", gone}});
  // Covers deleted rows too and includes the time of the last change, so a refused save that
  // merely touched a row would show.
  const std::string before = sql("SELECT group_concat(description || rate_s || updated_at) FROM rate_library");
  // The first form breaks two rules and fixes their order: the description is checked before the
  // rate. 1e20 is a valid number, but times 10,000 it no longer fits 64 bits. A deleted id is
  // answered like one that was never given out.
  const std::vector<std::pair<Json, std::string>> cases = {
      {rate_form("   ", "abc"), "Describe the rate."},
      {rate_form("R", "abc"), "Rate must be a number."},
      {rate_form("R", "1e20"), "value 100000000000000000000 does not fit in a 64-bit scaled integer"},
      {rate_form("R", "1", {{"id", gone}}), "Not found."},
      {rate_form("R", "1", {{"id", 99999}}), "Not found."},
  };
  for (const auto& [form, message] : cases) {
    EXPECT_EQ(error("save_library_rate", {{"rate", form}})["message"], message) << form.dump();
  }
  // A form with fields missing gets the status Rejected, not an error with a message for the user.
  EXPECT_EQ(call("save_library_rate", {{"rate", {{"description", "R"}}}}).status, Reply::Status::Rejected);
  EXPECT_EQ(sql("SELECT group_concat(description || rate_s || updated_at) FROM rate_library"), before);
  // Deleting an unknown id succeeds and returns null, so a repeated delete does no harm.
  EXPECT_TRUE(ok("delete_library_rate", {{"id", 99999}}).is_null());
  EXPECT_EQ(list().size(), 1u);
  EXPECT_EQ(list()[0]["id"], live);
}

TEST_F(RateLibraryTest, ReadersListAndWritersChange) {
  // The role can read BOQ pricing and nothing else, which is enough to list the library but not to
  // change it.
  sql("INSERT INTO roles (key, name, is_system) VALUES ('price_reader', 'Price reader', 0)");
  sql("INSERT INTO role_modules (role_id, module, access) SELECT id, 'boq_pricing', 'read' FROM roles "
      "WHERE key = 'price_reader'");
  const std::int32_t reader = add_user("reader", {"price_reader"});
  // This user holds the estimator role but works in the viewer edition. The refusal then names the
  // edition and not the user's rights.
  const std::int32_t viewer = add_user("viewer", {"estimator"}, "viewer");
  const std::int32_t site = add_user("site", {"site"});
  save(rate_form("R", "1"));
  const Json form = rate_form("New", "1");

  sign_in(reader);
  EXPECT_EQ(list().size(), 1u);
  EXPECT_EQ(error("save_library_rate", {{"rate", form}})["message"], "You do not have permission to do this.");
  sign_in(viewer);
  EXPECT_EQ(list().size(), 1u);
  EXPECT_EQ(error("delete_library_rate", {{"id", 1}})["message"], "This edition is read-only.");
  // The file does not exist, yet the answer is about the edition, so the right to write is checked
  // before the path is opened.
  EXPECT_EQ(error("import_rate_library", {{"path", "/nowhere.xlsx"}})["message"], "This edition is read-only.");
  sign_in(site);
  EXPECT_EQ(error("list_rate_library", {{"query", ""}})["message"], "You do not have permission to do this.");
  // The one rate saved at the start is still the only live row, and unchanged, after the refusals.
  EXPECT_EQ(rows(), "|R||10000|||NULL|");
}

TEST_F(RateLibraryTest, ImportReadsTheFirstSheetBelowItsHeaderInOneGo) {
  using test::TestCell;
  const auto path = dir / "rates.XLSX";  // the extension in capitals is tried format by format
  // The header is on the third row, below a title and an empty row. Of the rows beneath it, A3 is
  // left out because its rate is a text that is no number, A4 because it has no description, and
  // the empty row as well. A5 stays: its numeric description becomes "150" and its empty rate 0.
  // The sheet "Other" is not read.
  test::write_xlsx(path, {{"Rates",
                           {{std::string("Price list 2026")},
                            {},
                            {std::string("Item"), std::string("Description"), std::string("Unit"), std::string("Qty"),
                             std::string("Rate"), std::string("Amount")},
                            {std::string("A1"), std::string("Trench excavation"), std::string("m3"), 10.0, 12.345678,
                             123.0},
                            {std::string("A2"), std::string("Backfill"), std::string("m3"), 1.0,
                             std::string("1,250.50")},
                            {std::string("A3"), std::string("Special pump"), std::string("nr"), 1.0,
                             std::string("on request")},
                            {std::string("A4"), std::string(""), std::string("m"), 1.0, 5.0},
                            {},
                            {std::string("A5"), 150.0, std::string(" m2 "), TestCell{}, TestCell{}}}},
                          {"Other", {{std::string("Description"), std::string("Rate")}, {std::string("x"), 1.0}}}});
  Reply r = import(path);
  ASSERT_EQ(r.status, Reply::Status::Ok) << r.value.dump();
  // The reply is the number of rows stored, not of rows read.
  EXPECT_EQ(r.value, 3);
  // 12.345678 is rounded to 12.3457 and the text "1,250.50" is read as a number. A sheet without a
  // source column gets "Imported" as its source.
  EXPECT_EQ(rows(), "A1|Trench excavation|m3|123457||Imported|NULL|\n"
                    "A2|Backfill|m3|12505000||Imported|NULL|\n"
                    "A5|150|m2|0||Imported|NULL|");
  // The rows of one import share a single creation time.
  EXPECT_EQ(sql("SELECT COUNT(DISTINCT created_at) FROM rate_library"), "1");
  EXPECT_EQ(import(path).value, 3);  // no duplicate check: the rows come twice
  EXPECT_EQ(sql("SELECT COUNT(*) FROM rate_library"), "6");
}

// A rate beyond its range is refused with the workbook, named at its sheet and
// row, and nothing is stored.
TEST_F(RateLibraryTest, ImportOfARateBeyondItsRangeIsRefusedWholeNamingItsRow) {
  const auto path = dir / "dear.xlsx";
  // The limit itself is allowed: Walls at exactly 1,000,000,000 passes, and Gold is refused for a
  // ten-thousandth more. Row 3 counts from the top of the sheet with the header included, as the
  // user sees it in a spreadsheet.
  test::write_xlsx(path, {{"Price list",
                           {{std::string("Description"), std::string("Rate")},
                            {std::string("Walls"), 1000000000.0},
                            {std::string("Gold"), std::string("1,000,000,000.0001")}}}});
  EXPECT_EQ(import(path).value,
            (Json{{"kind", "invalid"},
                  {"message", "Sheet Price list, row 3: Rate beyond ±1,000,000,000 is too large to compute."}}));
  // Walls came before the faulty row and was valid, but it must not be left behind, or importing
  // the corrected file would store it twice.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM rate_library"), "0");
}

TEST_F(RateLibraryTest, ImportHeaderColumnsAreFoundByTheirFirstWords) {
  using Row = std::vector<test::TestCell>;
  auto s = [](const char* t) { return test::TestCell(std::string(t)); };
  struct Case {
    std::vector<Row> rows;
    std::string outcome;  // the rows stored, or the error message
  };
  // A column is chosen by how its heading starts, ignoring case. "Item description" is taken as
  // the code, "Price (each)" as the rate, but "Unit rate" is a unit, so that sheet has no rate
  // column and no header. A source column with an empty cell gives a blank source; "Imported" is
  // used only where there is no such column. A header without rows below it imports nothing and is
  // no error.
  const std::vector<Case> cases = {
      {{{s("Item description"), s("Description"), s("Rate")}, {s("X"), s("Wall"), 2.0}}, "X|Wall||20000||Imported"},
      {{{s("Description"), s("Unit"), s("Price (each)"), s("Source")}, {s("Door"), s("nr"), 3.0}},
       "|Door|nr|30000||"},
      {{{s("Ref."), s("Description of work"), s("Rate (per unit)"), s("Source")}, {s("1"), s("Tile"), 4.0, s("Q-7")}},
       "1|Tile||40000||Q-7"},
      {{{s("Description"), s("Unit"), s("Unit rate")}, {s("Door"), s("nr"), 3.0}},
       "No header row with Description and Rate was found."},
      {{{s("Description"), s("Rate")}}, ""},
      {{{s("ΠΕΡΙΓΡΑΦΗ")}, {s("DESCRIPTION"), s("RATE")}, {s("Roof"), 9.0}}, "|Roof||90000||Imported"},
      {{{s("Description"), s("Rate")}, {s("Huge"), 1e20}},
       "Sheet S, row 2: value 100000000000000000000 does not fit in a 64-bit scaled integer"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const auto path = dir / fmt::format("case{}.xlsx", ++n);
    test::write_xlsx(path, {{"S", c.rows}});
    Reply r = import(path);
    if (r.status == Reply::Status::Ok) {
      // Over an empty table group_concat returns NULL, so an empty outcome is compared with that
      // word.
      EXPECT_EQ(sql("SELECT group_concat(code || '|' || description || '|' || unit || '|' || rate_s || '|' || "
                    "currency || '|' || source, char(10)) FROM rate_library"),
                c.outcome.empty() ? "NULL" : c.outcome)
          << n;
    } else {
      // A case has one outcome for both branches, so a workbook that is accepted when an error was
      // expected, or the reverse, fails on the comparison.
      EXPECT_EQ(r.value["message"], c.outcome) << n;
      EXPECT_EQ(r.value["kind"], "invalid") << n;
    }
    // Emptied after each case, because the check above joins all rows in the table.
    sql("DELETE FROM rate_library");
  }
}

// An OpenDocument sheet of `notes` rows above the header, then one rate row.
std::string ods_content(int notes, const std::string& rate) {
  // The notes are a single row element with a repeat count, as the format allows. A reader must
  // count the repeats, not the elements, for the header to land on the right row. The rate goes
  // into an attribute as it is, so it has to be a plain number with a decimal point.
  return R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
         R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" )"
         R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:spreadsheet>)"
         R"(<table:table table:name="Rates">)" +
         fmt::format(R"(<table:table-row table:number-rows-repeated="{}"><table:table-cell office:value-type="string">)"
                     R"(<text:p>Note</text:p></table:table-cell></table:table-row>)",
                     notes) +
         R"(<table:table-row><table:table-cell office:value-type="string"><text:p>Description</text:p></table:table-cell>)"
         R"(<table:table-cell office:value-type="string"><text:p>Rate</text:p></table:table-cell></table:table-row>)"
         R"(<table:table-row><table:table-cell office:value-type="string"><text:p>Paving</text:p></table:table-cell>)"
         R"(<table:table-cell office:value-type="float" office:value=")" +
         rate + R"("/></table:table-row></table:table></office:spreadsheet></office:body></office:document-content>)";
}

TEST_F(RateLibraryTest, ImportFindsTheHeaderWithinThirtyRowsInEveryFormat) {
  // With 29 notes the header is on row 30, the last one searched; with 30 notes it is on row 31
  // and is not found.
  for (const auto& [notes, outcome] : std::vector<std::pair<int, std::string>>{
           {29, "Paving|123457"}, {30, "No header row with Description and Rate was found."}}) {
    const auto ods = dir / fmt::format("notes{}.ods", notes);
    test::write_zip(ods, {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                          {"content.xml", ods_content(notes, "12.345678")}});
    // The same sheet as the other file, but with its notes written out row by row, so both formats
    // must reach the same limit.
    std::vector<std::vector<test::TestCell>> sheet(static_cast<std::size_t>(notes), {std::string("Note")});
    sheet.push_back({std::string("Description"), std::string("Rate")});
    sheet.push_back({std::string("Paving"), 12.345678});
    const auto xlsx = dir / fmt::format("notes{}.xlsx", notes);
    test::write_xlsx(xlsx, {{"Rates", sheet}});
    for (const auto& path : {ods, xlsx}) {
      Reply r = import(path);
      if (r.status == Reply::Status::Ok) {
        EXPECT_EQ(sql("SELECT group_concat(description || '|' || rate_s) FROM rate_library"), outcome) << path;
      } else {
        EXPECT_EQ(r.value["message"], outcome) << path;
      }
      // The table must be empty before the next file, since both formats are expected to give the
      // same single row.
      sql("DELETE FROM rate_library");
    }
  }

  // Workbooks saved by a spreadsheet program: the header on the sheet's fourth row.
  for (const char* name : {"boq_sample.xls", "boq_sample.ods"}) {
    Reply r = import(test::fixture(name));
    ASSERT_EQ(r.status, Reply::Status::Ok) << name << r.value.dump();
    // Headings and the total line have a description but no rate, so they are imported as well, at
    // 0. The import does not try to tell them from real items.
    EXPECT_EQ(rows(), "2|Excavation||0||Imported|NULL|\n"
                      "2.1|Excavate in ordinary soil|m3|350000||Imported|NULL|\n"
                      "2.2|Backfill|m3|125000||Imported|NULL|\n"
                      "3|Disposal|load|400000||Imported|NULL|\n"
                      "|Total carried to summary||0||Imported|NULL|")
        << name;
    sql("DELETE FROM rate_library");
  }
}

TEST_F(RateLibraryTest, ImportRefusesUnreadableFilesWithTheirReason) {
  test::write_file(dir / "notes.txt", "just some text");
  // The header is on the second sheet only. As the import reads just the first sheet, which is
  // empty here, it must report that no header was found.
  test::write_xlsx(dir / "blank.xlsx", {{"Empty", {}}, {"Rates", {{std::string("Description"), std::string("Rate")}}}});
  const std::vector<std::pair<std::filesystem::path, std::string>> cases = {
      {dir / "missing.xlsx", "Cannot read the workbook: "},
      {dir / "notes.txt", "Cannot read the workbook: Cannot detect file format"},
      {dir / "blank.xlsx", "No header row with Description and Rate was found."},
  };
  for (const auto& [path, message] : cases) {
    Reply r = import(path);
    ASSERT_EQ(r.status, Reply::Status::Error) << path;
    // Only the beginning is compared, because the rest of the text for a missing file is not fixed
    // by this test.
    EXPECT_TRUE(r.value["message"].get<std::string>().starts_with(message)) << r.value.dump();
  }
  // Refused files must leave no rows behind.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM rate_library"), "0");
}

TEST_F(RateLibraryTest, AddingItemsCopiesThePricedLeafItemsOfTheProject) {
  const std::int32_t p1 = add_project("C-104");
  // The copied rate takes its currency from the project, so the project needs one that can be
  // recognised.
  sql(fmt::format("UPDATE projects SET currency = 'EUR' WHERE id = {}", p1));
  const std::int32_t b1 = add_bill(p1, "1");
  const std::int32_t priced = add_item(p1, b1, {.ref = "1.1", .rate_s = 12505000, .sort = 1, .description = "Wall"});
  sql(fmt::format("UPDATE boq_items SET unit = 'm2' WHERE id = {}", priced));
  // Summary, deleted, unpriced and foreign each miss one condition for being copied, while the
  // other item, with a negative rate and neither reference nor description, meets them all.
  const std::int32_t summary = add_item(p1, b1, {.ref = "1", .rate_s = 10000, .sort = 2, .summary = true});
  const std::int32_t deleted = add_item(p1, b1, {.ref = "1.2", .rate_s = 10000, .sort = 3});
  sql(fmt::format("UPDATE boq_items SET deleted_at = 'x' WHERE id = {}", deleted));
  const std::int32_t unpriced = add_item(p1, b1, {.ref = "1.3", .sort = 4});
  const std::int32_t negative = add_item(p1, b1, {.ref = "", .rate_s = -50000, .sort = 5, .description = ""});
  const std::int32_t p2 = add_project("P2");
  const std::int32_t foreign = add_item(p2, add_bill(p2, "1"), {.ref = "9", .rate_s = 10000});
  // Called through this, because the new variable hides the method of the same name from its own
  // initialiser on.
  const std::int32_t version = this->version(p1);

  // Only the first id can be copied. The others, even one from another project and one that does
  // not exist, are passed over without an error, and the reply counts just the rows added.
  const Json ids = {priced, summary, deleted, unpriced, foreign, 99999};
  EXPECT_EQ(ok("add_items_to_library", {{"projectId", p1}, {"itemIds", ids}}), 1);
  const std::string date = local_date_today();
  // Reference becomes the code, the project's number goes into the source, and the date is the
  // local date of the copy.
  EXPECT_EQ(rows(), "1.1|Wall|m2|12505000|EUR|Project C-104|" + date + "|");
  EXPECT_EQ(list()[0]["rate"], "1250.5");
  // A rate below zero counts as a price; only a missing one does not. Repeated ids are copied as
  // often as they are sent, next to the copy from the first call, and the rows follow the order of
  // the request.
  EXPECT_EQ(ok("add_items_to_library", {{"projectId", p1}, {"itemIds", {negative, priced, priced}}}), 3);
  EXPECT_EQ(sql("SELECT group_concat(code || ':' || description || ':' || rate_s) FROM rate_library"),
            "1.1:Wall:12505000,::-50000,1.1:Wall:12505000,1.1:Wall:12505000");
  // Copying only reads the project, so its version and the audit log stay as they were, and
  // nobody's open edits run into a conflict.
  EXPECT_EQ(this->version(p1), version);
  EXPECT_EQ(sql("SELECT COUNT(*) FROM audit_events"), "0");

  // The project is checked even when there is nothing to copy: an empty list does not turn an
  // unknown project into a success.
  EXPECT_EQ(error("add_items_to_library", {{"projectId", 99999}, {"itemIds", Json::array()}})["message"],
            "Not found.");
  // The user has the estimator role but was not added to the project, so the refusal is about
  // membership.
  sign_in(add_user("outsider", {"estimator"}));
  EXPECT_EQ(error("add_items_to_library", {{"projectId", p1}, {"itemIds", {priced}}})["message"],
            "You are not a member of this project.");
}

}  // namespace
}  // namespace kv::testing
