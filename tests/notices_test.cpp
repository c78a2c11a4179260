// Notice templates, drafting, saving with a claim link, the notice list's time
// bars and the Word letter, through the dispatcher.
#include <gtest/gtest.h>

#include "base/local_date.hpp"
#include "domain/calendar_date.hpp"
#include "support/project_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/workbook_files.hpp"

namespace kv::testing {
namespace {

// Runs the notice commands through the dispatcher against a real project and checks both the
// replies and the stored rows. The set-up pins today's date and creates one project, and the tests
// then build a valid notice or template, change a few members and send it. Saves carry the
// project's version, so the helpers read it from the database just before the call unless a test
// passes its own. The pinned day, 2026-04-10, is what the time-bar figures in the tests are
// counted from, so moving it means recalculating them.
class NoticesTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    // This comes after the base set-up and before the project is made. An event on 2026-04-01 with
    // 28 days gives a bar of 2026-04-29, which is 19 days off only because today is held at 10
    // April.
    set_local_day_for_testing(*read_calendar_date("2026-04-10"));
    project = create_project("P-100", {{"name", "Tower"}, {"client", "City Works"}})["id"].get<int>();
  }
  // The pinned day is set through a free function and not held in the fixture, so it has to be
  // cleared here or a later test in the same process could run on 10 April.
  void TearDown() override { set_local_day_for_testing(std::nullopt); }

  // Read from the table at each call and not cached, because a save sent with an out-of-date
  // version is refused.
  std::int32_t version() { return std::stoi(sql("SELECT version FROM projects WHERE id = " + std::to_string(project))); }
  // Looks the row up by its fixed uuid, so the tests don't depend on the ids the database gave the
  // built-in templates.
  std::int32_t template_id(const std::string& uuid) {
    return std::stoi(sql("SELECT id FROM notice_templates WHERE uuid = '" + uuid + "'"));
  }
  Json draft(std::int32_t tpl) { return ok("draft_notice", {{"projectId", project}, {"templateId", tpl}}); }
  // Returns the raw reply instead of insisting on success, so the same helper serves accepted,
  // refused and malformed notices. Pass v to send a chosen version, such as a stale one.
  Reply save(const Json& notice, std::optional<std::int32_t> v = std::nullopt) {
    return call("save_notice", {{"projectId", project}, {"version", v ? *v : version()}, {"notice", notice}});
  }
  // A draft that saves as it stands, with no id, date, event date or claim. Changes replace or add
  // top-level members but can't remove one, so tests for a missing member erase it afterwards. Two
  // saves in one test need different numbers, since N-001 may be used once in a project.
  Json notice(const Json& changes = Json::object()) {
    Json n = {{"no", "N-001"}, {"type", "claim"}, {"clause", "20.1"}, {"days", 28}, {"recipient", "City Works"},
              {"subject", "Notice of claim"}, {"status", "draft"}, {"body", "Text"}};
    for (const auto& [k, v] : changes.items()) n[k] = v;
    return n;
  }
  // A null id asks for a new template; a test puts an existing id in its place to change that row.
  Json templ(const Json& changes = Json::object()) {
    Json t = {{"id", nullptr}, {"form", "Own form"}, {"clause", "1"}, {"type", "claim"}, {"title", "Mine"},
              {"body", "B"}, {"days", 14}, {"builtin", false}};
    for (const auto& [k, v] : changes.items()) t[k] = v;
    return t;
  }

  std::int32_t project = 0;
};

TEST_F(NoticesTest, BuiltInTemplatesAreListedByFormAndTitleAndStayReadOnly) {
  Json list = ok("list_notice_templates");
  std::string titles;
  // Seven characters of the form are enough to show the grouping. The titles start again at
  // "Notice of claim" within "Interna", so two different forms share that prefix and the order is
  // by form first, then title.
  for (const Json& t : list) titles += t["form"].get<std::string>().substr(0, 7) + ":" + t["title"].get<std::string>() + "\n";
  EXPECT_EQ(titles,
            "General:Early warning\n"
            "Interna:Notice of claim\nInterna:Notice of delay and extension of time\n"
            "Interna:Notice of instruction constituting a variation\nInterna:Notice of late payment and intention to suspend\n"
            "Interna:Notice of claim\nInterna:Notice of delay and extension of time\nInterna:Notice of dissatisfaction\n");
  EXPECT_EQ(list[0]["builtin"], true);
  std::int32_t builtin = list[1]["id"].get<int>();

  struct Case {
    Json tpl;
    const char* message;
  };
  // The cases also fix the order of the checks. The one with -1 days names a built-in template
  // too, yet gets the time-bar message, so the members are checked before the id is looked up. A
  // title of spaces counts as empty.
  const Case cases[] = {
      {templ({{"title", "  "}}), "A template needs a contract form and a title."},
      {templ({{"form", ""}, {"title", ""}}), "A template needs a contract form and a title."},
      {templ({{"days", -1}, {"id", builtin}}), "The time-bar cannot be negative."},
      {templ({{"id", builtin}}), "Built-in templates cannot be changed. Save a copy instead."},
      {templ({{"id", 9999}}), "Template not found."},
  };
  std::string audit_before = sql("SELECT COUNT(*) FROM audit_events");
  for (const Case& c : cases) EXPECT_EQ(error("save_notice_template", {{"template", c.tpl}})["message"], c.message);
  EXPECT_EQ(sql("SELECT COUNT(*) FROM audit_events"), audit_before);

  // The request claims to be built in, but the row is stored with builtin 0, so a client can't
  // make a read-only template. Form and title are trimmed while body and type keep their spaces,
  // and 0 days is allowed.
  Json own = ok("save_notice_template", {{"template", templ({{"builtin", true}, {"title", " Mine "}, {"form", " F "},
                                                                {"body", " B "}, {"type", " t "}, {"days", 0}})}});
  std::string id = std::to_string(own.get<int>());
  EXPECT_EQ(sql("SELECT form, title, body, type, days, builtin FROM notice_templates WHERE id = " + id), "F|Mine| B | t |0|0");
  // The audit entry holds the title as it was sent, spaces included, not the trimmed one in the
  // table.
  EXPECT_EQ(sql("SELECT action, after FROM audit_events WHERE entity = 'notice_template'"), "save|{\"title\":\" Mine \"}");
  // Sending the id back updates the same row; the audit trail below records this as a second
  // "save".
  ok("save_notice_template", {{"template", templ({{"id", own}, {"title", "Renamed"}})}});
  EXPECT_EQ(sql("SELECT title FROM notice_templates WHERE id = " + id), "Renamed");

  EXPECT_EQ(error("delete_notice_template", {{"id", builtin}})["message"], "Built-in templates cannot be deleted.");
  EXPECT_EQ(ok("delete_notice_template", {{"id", own}}), nullptr);
  Json again = error("delete_notice_template", {{"id", own}});
  EXPECT_EQ(again["kind"], "notFound");
  EXPECT_EQ(again["message"], "Template not found.");
  // The refused deletes of the built-in template and of the row already gone leave no entry.
  EXPECT_EQ(sql("SELECT action FROM audit_events WHERE entity = 'notice_template' ORDER BY id"), "save\nsave\ndelete");
  EXPECT_EQ(ok("list_notice_templates").size(), 8u);

  // A viewer may list templates but not save one, while the user given "site" can't even list
  // them.
  std::int32_t viewer = add_user("reader", {"commercial"}, "viewer");
  sign_in(viewer);
  EXPECT_EQ(ok("list_notice_templates").size(), 8u);
  EXPECT_EQ(error("save_notice_template", {{"template", templ()}})["message"], "This edition is read-only.");
  sign_in(add_user("site1", {"site"}));
  EXPECT_EQ(error("list_notice_templates")["message"], "You do not have permission to do this.");
}

// A malformed notice or template is refused under its argument with the first
// problem in field order; the time-bar members are checked but never kept.
TEST_F(NoticesTest, MalformedNoticesAndTemplatesAreRefusedWithTheFirstProblem) {
  // Takes the value as a copy, so erasing the key leaves the caller's object alone; the comma
  // expression then returns what is left.
  auto without = [](Json value, const char* key) { return value.erase(key), value; };
  struct Case {
    Json notice;
    std::string reason;
  };
  // Two cases hold two faults each to pin the order: a missing `no` is reported before a bad
  // timeBar, and a bad timeBar before a bad timeBarState. The value 3000000000 is a valid integer
  // but lies above the i32 limit of 2147483647.
  const std::vector<Case> cases = {
      {"N-1", "invalid type: string \"N-1\", expected a map"},
      {without(notice({{"timeBar", 5}}), "no"), "missing field `no`"},
      {notice({{"id", "3"}}), "invalid type: string \"3\", expected i32"},
      {notice({{"days", 3000000000LL}}), "invalid value: integer `3000000000`, expected i32"},
      {notice({{"timeBar", 5}, {"timeBarState", "late"}}), "invalid type: integer `5`, expected a string"},
      {notice({{"timeBarState", "late"}}), "invalid type: string \"late\", expected struct TimeBar"},
      {notice({{"timeBarState", Json::object()}}), "missing field `state`"},
      {notice({{"timeBarState", {{"state", "soon"}}}}),
       "unknown variant `soon`, expected one of `inTime`, `late`, `open`, `barred`, `noEvent`"},
      {notice({{"timeBarState", {{"state", "late"}}}}), "missing field `days`"},
      {notice({{"timeBarState", {{"state", "open"}, {"days", "2"}}}}), "invalid type: string \"2\", expected i32"},
  };
  // The reply here is a plain string, compared whole, unlike the refusals in the other tests,
  // which carry a "message" member.
  for (const Case& c : cases) {
    EXPECT_EQ(save(c.notice).value, "invalid args `notice` for command `save_notice`: " + c.reason) << c.notice.dump();
  }
  EXPECT_EQ(sql("SELECT COUNT(*) FROM notices"), "0");

  // The time-bar members are well formed but false. The list works out its own: 1 April plus 28
  // days is 29 April, 19 days after the pinned day, so neither 1999 nor "barred" comes back.
  const Json sent = notice({{"eventDate", "2026-04-01"}, {"timeBar", "1999-01-01"},
                            {"timeBarState", {{"state", "barred"}, {"days", 99}}}});
  ASSERT_EQ(save(sent).status, Reply::Status::Ok);
  const Json listed = ok("list_notices", {{"projectId", project}})[0];
  EXPECT_EQ(listed["timeBar"], "2026-04-29");
  EXPECT_EQ(listed["timeBarState"], (Json{{"state", "open"}, {"days", 19}}));

  const std::vector<std::pair<Json, std::string>> templates = {
      {without(templ(), "form"), "missing field `form`"},
      {templ({{"type", nullptr}}), "invalid type: null, expected a string"},
      {templ({{"builtin", 0}}), "invalid type: integer `0`, expected a boolean"},
  };
  for (const auto& [t, reason] : templates) {
    EXPECT_EQ(call("save_notice_template", {{"template", t}}).value,
              "invalid args `template` for command `save_notice_template`: " + reason)
        << t.dump();
  }
}

TEST_F(NoticesTest, ADraftIsNumberedAndFilledButNotStored) {
  // The draft fills in the project, recipient, number and clause, but leaves the date, event date
  // and details placeholders in the text, as those may still change before the notice is saved.
  Json d = draft(template_id("01TPL0000000000000000000A1"));
  EXPECT_EQ(d["id"], nullptr);
  EXPECT_EQ(d["no"], "N-001");
  EXPECT_EQ(d["recipient"], "City Works");
  EXPECT_EQ(d["date"], "2026-04-10");
  EXPECT_EQ(d["status"], "draft");
  EXPECT_EQ(d["days"], 28);
  EXPECT_EQ(d["timeBarState"], nullptr);
  std::string body = d["body"];
  for (const char* part : {"Project: P-100 \u2014 Tower", "To: City Works", "Our ref.: N-001", "Sub-Clause 20.1",
                           "{{details}}", "{{date}}", "{{event_date}}", "admin user"}) {
    EXPECT_NE(body.find(part), std::string::npos) << part << "\n" << body;
  }
  // A second draft gets the same number because the first stored nothing and so reserved nothing.
  EXPECT_EQ(draft(template_id("01TPL0000000000000000000A1"))["no"], "N-001");
  EXPECT_EQ(sql("SELECT COUNT(*) FROM notices"), "0");
  // This template is addressed to the project's consultant and not its client, so the name is set
  // first. Its 0 days means it has no time-bar.
  sql("UPDATE projects SET consultant = 'Design Partners'");
  EXPECT_EQ(draft(template_id("01TPL0000000000000000000C1"))["recipient"], "Design Partners");
  EXPECT_EQ(draft(template_id("01TPL0000000000000000000C1"))["days"], 0);
  EXPECT_EQ(error("draft_notice", {{"projectId", project}, {"templateId", 9999}})["message"], "Template not found.");
}

TEST_F(NoticesTest, ASentNoticeLinkedToAClaimGivesTheClaimItsNoticeDate) {
  // The claim starts with an event date and no notice date, which is the gap the sent notice
  // should fill.
  std::int32_t claim = ok("save_register_row", {{"projectId", project}, {"version", version()}, {"register", "claims"},
                                                {"row", {{"ref", ""}, {"status", "Notified"},
                                                         {"values", {{"event_date", "2026-03-01"}}}}}})
                           .get<int>();
  Json d = draft(template_id("01TPL0000000000000000000A1"));
  d["status"] = "sent";
  // The spaces show that the date is trimmed before it is stored, used in the letter text and
  // copied to the claim.
  d["date"] = " 2026-04-02 ";
  d["eventDate"] = "2026-03-01";
  d["claimId"] = claim;
  Reply saved = save(d);
  ASSERT_EQ(saved.status, Reply::Status::Ok) << saved.value.dump();
  Json listed = ok("list_notices", {{"projectId", project}})[0];
  EXPECT_EQ(listed["id"], saved.value);
  EXPECT_EQ(listed["date"], "2026-04-02");
  EXPECT_EQ(listed["timeBar"], "2026-03-29");
  // The bar is 1 March plus 28 days, 29 March. For a sent notice the days are counted to its own
  // date, so 2 April is 4 days late whatever today is.
  EXPECT_EQ(listed["timeBarState"], (Json{{"state", "late"}, {"days", 4}}));
  std::string body = listed["body"];
  EXPECT_EQ(body.find("{{event_date}}"), std::string::npos);
  // Finding the date at position 0 shows that {{date}} was replaced on saving. {{details}} stays,
  // since it is for the user to write.
  EXPECT_EQ(body.rfind("2026-04-02", 0), 0u) << body;
  EXPECT_NE(body.find("{{details}}"), std::string::npos);
  Json row = ok("list_register", {{"projectId", project}, {"register", "claims"}})["rows"][0];
  EXPECT_EQ(row["values"]["notice_date"], "2026-04-02");
  EXPECT_EQ(row["flag"], "Notice given 4 day(s) after the time-bar");

  // An existing notice date is never overwritten, and a draft never touches the claim.
  Json second = notice({{"no", "N-002"}, {"status", "sent"}, {"date", "2026-04-05"}, {"claimId", claim}});
  ASSERT_EQ(save(second).status, Reply::Status::Ok);
  // The second notice is dated 5 April, yet the claim keeps 2 April from the first.
  EXPECT_EQ(sql("SELECT data FROM register_rows WHERE id = " + std::to_string(claim)),
            "{\"event_date\":\"2026-03-01\",\"notice_date\":\"2026-04-02\"}");
  EXPECT_EQ(sql("SELECT action, after FROM audit_events WHERE entity = 'notice' ORDER BY id"),
            "create|{\"no\":\"N-001\",\"status\":\"sent\"}\ncreate|{\"no\":\"N-002\",\"status\":\"sent\"}");
}

TEST_F(NoticesTest, RefusedSavesChangeNothing) {
  std::int32_t other = create_project("P-200")["id"].get<int>();
  // A real claim, but in another project, so a check that only looked for the row in the claims
  // register would wrongly accept it.
  std::int32_t foreign_claim =
      ok("save_register_row", {{"projectId", other}, {"version", 1}, {"register", "claims"},
                               {"row", {{"ref", ""}, {"status", ""}, {"values", Json::object()}}}})
          .get<int>();
  // The opposite case: a row of the right project in the wrong register.
  std::int32_t risk = ok("save_register_row", {{"projectId", project}, {"version", version()}, {"register", "risk"},
                                               {"row", {{"ref", ""}, {"status", ""}, {"values", Json::object()}}}})
                          .get<int>();
  ASSERT_EQ(save(notice()).status, Reply::Status::Ok);
  // Read after the notice above is stored, so that the cases carry the current version and fail
  // for their own reason. That stored notice also makes N-001 a used number.
  std::int32_t v = version();
  struct Case {
    Json notice;
    std::int32_t version;
    const char* message;
  };
  // Where a case has two faults, the message shows which check comes first: a blank number before
  // a bad status, and an unknown claim or notice id before the used number N-001. Status is
  // case-sensitive, a sent notice needs a date, and 30 February is no date.
  const Case cases[] = {
      {notice({{"no", "  "}, {"status", "bad"}}), v, "A notice needs a number and a subject."},
      {notice({{"status", "Sent"}}), v, "Choose a status."},
      {notice({{"status", "sent"}, {"date", " "}}), v, "Set the date the notice was sent."},
      {notice({{"date", "2026-02-30"}}), v, "Notice date must be a date (YYYY-MM-DD)."},
      {notice({{"eventDate", "x"}}), v, "Event date must be a date (YYYY-MM-DD)."},
      {notice({{"claimId", foreign_claim}}), v, "Claim not found."},
      {notice({{"claimId", risk}}), v, "Claim not found."},
      {notice({{"claimId", 9999}}), v, "Row not found."},
      {notice({{"no", "N-009"}}), v - 1, "Someone saved a newer copy of this project."},
      {notice({{"id", 9999}}), v, "Notice not found."},
      {notice(), v, "That notice number is already used."},
  };
  // Comparing the full notice rows and the audit count, with the version below, catches a refusal
  // that came after a partial write.
  std::string before = sql("SELECT * FROM notices") + sql("SELECT COUNT(*) FROM audit_events");
  for (const Case& c : cases) EXPECT_EQ(save(c.notice, c.version).value["message"], c.message) << c.notice.dump();
  EXPECT_EQ(sql("SELECT * FROM notices") + sql("SELECT COUNT(*) FROM audit_events"), before);
  EXPECT_EQ(version(), v);
  // Leaving out days altogether is rejected; it is not read as 0.
  Json without_days = notice();
  without_days.erase("days");
  EXPECT_EQ(save(without_days).status, Reply::Status::Rejected);
}

TEST_F(NoticesTest, TheListJudgesDraftsAsNotGiven) {
  struct Case {
    Json changes;
    Json state;
    Json bar;
  };
  // The first draft is dated before its bar of 29 March but counts as not given, so it is barred
  // by the 12 days from then to 10 April. A notice sent on the bar day itself is in time. With 0
  // or negative days there is no bar, even when an event date is set.
  const Case cases[] = {
      {{{"status", "draft"}, {"date", "2026-03-20"}, {"eventDate", "2026-03-01"}}, {{"state", "barred"}, {"days", 12}}, "2026-03-29"},
      {{{"status", "sent"}, {"date", "2026-03-29"}, {"eventDate", "2026-03-01"}}, {{"state", "inTime"}}, "2026-03-29"},
      {{{"days", 0}, {"eventDate", "2026-03-01"}}, {{"state", "noEvent"}}, nullptr},
      {{{"days", -5}, {"eventDate", "2026-03-01"}}, {{"state", "noEvent"}}, nullptr},
      {{{"eventDate", "2026-04-01"}}, {{"state", "open"}, {"days", 19}}, "2026-04-29"},
  };
  int n = 0;
  for (const Case& c : cases) {
    Json in = notice(c.changes);
    // Gives N-100 to N-104, which keeps the numbers unique. The list is compared with the cases by
    // index below, so it has to come back in this order.
    in["no"] = "N-10" + std::to_string(n++);
    ASSERT_EQ(save(in).status, Reply::Status::Ok) << in.dump();
  }
  Json list = ok("list_notices", {{"projectId", project}});
  ASSERT_EQ(list.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(list[i]["timeBarState"], cases[i].state) << i;
    EXPECT_EQ(list[i]["timeBar"], cases[i].bar) << i;
  }
  // N-103 is the case with -5 days: a notice stores a negative count as 0, whereas a template with
  // one is refused.
  EXPECT_EQ(sql("SELECT days FROM notices WHERE no = 'N-103'"), "0");
  std::int32_t id = list[0]["id"].get<int>();
  // The version is read again for each delete, so the second fails because the notice is gone and
  // not because of a stale version.
  ok("delete_notice", {{"id", id}, {"version", version()}});
  EXPECT_EQ(error("delete_notice", {{"id", id}, {"version", version()}})["message"], "Notice not found.");
  EXPECT_EQ(ok("list_notices", {{"projectId", project}}).size(), std::size(cases) - 1);
  // A listed record goes back in with its read-only fields.
  ASSERT_EQ(save(list[1]).status, Reply::Status::Ok);
}

// Unpacks the letter with Python's own zip and XML readers, so a broken package or badly formed
// XML fails here by itself. It prints the entries, the raw document and one item per paragraph:
// the text of its first run, or null if it has none.
constexpr const char* kReadLetter = R"(
import json, sys, zipfile, xml.etree.ElementTree as ET
z = zipfile.ZipFile(sys.argv[1])
infos = [(i.filename, i.compress_type, i.file_size) for i in z.infolist()]
doc = z.read("word/document.xml").decode("utf-8")
W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
body = ET.fromstring(doc).find(W + "body")
paras = [None if p.find(W + "r") is None else p.find(W + "r").find(W + "t").text for p in body.findall(W + "p")]
print(json.dumps({"entries": infos, "doc": doc, "paras": paras,
                  "rels": z.read("_rels/.rels").decode(), "types": z.read("[Content_Types].xml").decode()}))
)";

TEST_F(NoticesTest, TheLetterIsAWellFormedPackageWithAParagraphPerLine) {
  test::TempDir dir;
  // Each part tries one rule: characters that XML must escape, a CRLF line end, an empty line, a
  // line of spaces, leading spaces to keep, and two control characters to drop. The space after
  // \x0b also ends the escape, which would otherwise take in the "be" of "bell".
  std::string body = "Line & <one> \"q\" 'a'\r\n\n    \n  two spaces\x01\x0b bell\nlast\n";
  Reply saved = save(notice({{"body", body}}));
  ASSERT_EQ(saved.status, Reply::Status::Ok);
  auto path = dir.path() / "letter.docx";
  // The file already exists, so the export has to replace it.
  test::write_file(path, "old");
  EXPECT_EQ(ok("export_notice_letter", {{"id", saved.value}, {"path", path.string()}}), nullptr);
  Json out = Json::parse(test::run_python(dir.path(), kReadLetter, {path.string()}));
  // The document's size is taken from its own text, so the entry must agree with what was
  // unpacked; the other two entries have fixed sizes.
  EXPECT_EQ(out["entries"], Json::parse(R"([["[Content_Types].xml",8,429],["_rels/.rels",8,297],["word/document.xml",8,)" +
                                        std::to_string(out["doc"].get<std::string>().size()) + "]]"));
  // The empty line and the line of spaces each become a paragraph without text, and the final
  // newline adds no sixth paragraph.
  EXPECT_EQ(out["paras"], Json::parse(R"(["Line & <one> \"q\" 'a'", null, null, "  two spaces bell", "last"])"));
  std::string doc = out["doc"];
  EXPECT_NE(doc.find("Line &amp; &lt;one&gt; &quot;q&quot; 'a'"), std::string::npos);
  EXPECT_NE(doc.find(R"(<w:rFonts w:ascii="Arial" w:hAnsi="Arial" w:cs="Arial"/><w:sz w:val="22"/>)"), std::string::npos);
  EXPECT_EQ(sql("SELECT type, file FROM exports"), "notice|" + path.string() + "");

  // An empty body must still give a package that opens and parses, with a document of 333 bytes.
  Reply empty = save(notice({{"no", "N-002"}, {"body", ""}}));
  auto empty_path = dir.path() / "empty.docx";
  ok("export_notice_letter", {{"id", empty.value}, {"path", empty_path.string()}});
  Json e = Json::parse(test::run_python(dir.path(), kReadLetter, {empty_path.string()}));
  EXPECT_EQ(e["doc"].get<std::string>().size(), 146u + 187u);

  // The folder "no" doesn't exist, so the write itself fails. Only the start of the message is
  // compared, as the rest may differ between systems.
  Json missing = error("export_notice_letter", {{"id", saved.value}, {"path", (dir.path() / "no" / "l.docx").string()}});
  EXPECT_EQ(missing["message"].get<std::string>().rfind("Could not write the letter: ", 0), 0u);
  EXPECT_EQ(error("export_notice_letter", {{"id", 9999}, {"path", path.string()}})["message"], "Notice not found.");
  EXPECT_EQ(error("export_notice_letter", {{"id", saved.value}, {"path", "letter.docx"}})["message"], "Choose a full path for the file.");
  // The open workspace file is refused as a target, since the export replaces what is at the path.
  EXPECT_EQ(error("export_notice_letter", {{"id", saved.value}, {"path", file("Test.kvxdb").string()}})["message"],
            "Choose another file: this is the open workspace or one of its backups.");
  // The two letters written above are the only exports recorded; the four refusals add none.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM exports"), "2");
}

}  // namespace
}  // namespace kv::testing
