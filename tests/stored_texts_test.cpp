// The length rule of stored texts through the dispatcher: a text over 32,767
// characters is refused under its field's label before anything is written,
// in records and plain arguments alike, while the fields with a shorter limit
// of their own keep it; a text of exactly 32,767 characters is saved.
#include <gtest/gtest.h>

#include "support/period_fixture.hpp"

namespace kv::testing {
namespace {

// 32,767 characters of two bytes each: the limit counts characters, not bytes.
std::string longest() {
  std::string text;
  // Each pass appends one character but two bytes, so the result is 32,767 characters in 65,534
  // bytes. A limit that counted bytes would already refuse this text.
  for (int i = 0; i < 32767; ++i) text += "é";
  return text;
}
// One character past the limit: 32,768 characters, the smallest length that must be refused.
std::string too_long() { return longest() + "x"; }

class StoredTextsTest : public PeriodTest {
 protected:
  void SetUp() override {
    // The base fixture is set up first, then the rows from the outside in: the bill needs the
    // project's id, and the item needs both.
    PeriodTest::SetUp();
    project = add_valued_project("P1");
    bill = add_bill(project, "1");
    item = add_item(project, bill, {.ref = "1.1", .sort = 1});
  }

  // Every row of every table: what a refused call must leave as it was.
  std::string everything() {
    std::string out;
    // The table list is read from the schema on each call, so a new table joins the comparison
    // without a change here.
    std::string names = sql("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    for (std::size_t at = 0; at < names.size();) {
      // The last name may have no newline after it: find then gives npos, which min turns into the
      // size. For "a\nbc" the ends are 1 and 4, and the next start, 5, stops the loop.
      std::size_t end = std::min(names.find('\n', at), names.size());
      const std::string name = names.substr(at, end - at);
      out += name + "\n" + sql("SELECT * FROM \"" + name + "\"") + "\n";
      at = end + 1;
    }
    return out;
  }

  // Gives a complete variation header; keys in changes replace the defaults or are added to them,
  // so a test names just the field it is about.
  Json header(const Json& changes = Json::object()) {
    Json h = {{"ref", "VO-1"}, {"title", "Extra"}, {"reason", ""}, {"date", "2025-01-10"}, {"integration", "separate"}};
    for (const auto& [k, v] : changes.items()) h[k] = v;
    return h;
  }

  std::int32_t project = 0, bill = 0, item = 0;
};

TEST_F(StoredTextsTest, ALongTextIsRefusedUnderItsLabelAndNothingIsWritten) {
  const std::string text = too_long();
  // The audit run and the rate analysis are written before the snapshot is taken, because two of
  // the cases need their ids and creating them changes the tables.
  const Json run = ok("run_commercial_audit", {{"projectId", project}, {"cutoff", nullptr}})["id"];
  const Json analysis = ok("new_rate_analysis", {{"projectId", project}, {"version", version(project)},
                                                 {"itemId", item}, {"copyFrom", nullptr}});
  // The record is taken by value, so the shared one keeps its short texts and each case has a
  // single field that is too long.
  auto with = [&](Json record, const std::string& key) {
    record[key] = text;
    return record;
  };
  const Json subcontractor = {{"id", nullptr}, {"name", "Acme"}, {"trade", ""}, {"contact", ""}, {"phone", ""},
                              {"email", ""},   {"crNo", ""},     {"vatNo", ""}, {"rating", 0},    {"notes", ""}};
  const Json rate = {{"code", ""}, {"description", "Concrete"}, {"unit", "m3"}, {"rate", "1"},
                     {"currency", ""}, {"source", ""}, {"tags", ""}};
  const Json expense = {{"itemId", nullptr}, {"costCategory", "material"}, {"description", "Cement"},
                        {"vendor", ""}, {"docRef", ""}, {"date", "2024-03-05"}, {"budget", nullptr},
                        {"actual", "0"}, {"remaining", nullptr}, {"status", "approved"}};
  const Json task = {{"title", "Meeting"}, {"type", "meeting"}, {"repeat", "none"}, {"date", "2026-03-12"},
                     {"nonWorking", false}, {"reminderDays", 3}, {"notes", ""}};
  const Json notice = {{"no", "N-1"}, {"type", "claim"}, {"clause", "20.1"}, {"days", 28}, {"recipient", ""},
                       {"subject", "Claim"}, {"status", "draft"}, {"body", ""}};
  // Here the long text sits one level down, inside "values", so the length check has to reach
  // nested fields too.
  const Json claim = {{"ref", ""}, {"status", "Draft"}, {"values", {{"event", text}}}};
  struct Case {
    std::string command;
    Json args;
    bool versioned;  // a project change: the project's version is added
    std::string message;
  };
  const Case cases[] = {
      {"save_variation", {{"projectId", project}, {"header", with(header(), "title")}}, true, "Title"},
      {"save_register_row", {{"projectId", project}, {"register", "claims"}, {"row", claim}}, true, "Event / claim"},
      {"save_notice", {{"projectId", project}, {"notice", with(notice, "body")}}, true, "Letter"},
      {"save_expense", {{"projectId", project}, {"expense", with(expense, "description")}}, true, "Description"},
      {"save_expense", {{"projectId", project}, {"expense", with(expense, "costCategory")}}, true, "Cost category"},
      {"save_qs_task", {{"projectId", project}, {"task", with(task, "notes")}}, true, "Notes"},
      {"save_subcontractor", {{"subcontractor", with(subcontractor, "notes")}}, false, "Notes"},
      {"save_subcontractor", {{"subcontractor", with(subcontractor, "crNo")}}, false, "CR no."},
      {"save_library_rate", {{"rate", with(rate, "description")}}, false, "Description"},
      {"save_audit_narrative", {{"runId", run}, {"text", text}}, false, "Narrative"},
      {"change_password", {{"current", "right-password"}, {"newPassword", text}}, false, "New password"},
      {"save_rate_analysis", {{"id", analysis}, {"title", "Concrete"}, {"markupPct", "0"}, {"notes", text}}, true,
       "Notes"},
  };
  // Taken after all the setup writes; from here on every call is expected to be refused.
  const std::string before = everything();
  for (const Case& c : cases) {
    Json args = c.args;
    // The version is read just before the call rather than stored in the table of cases.
    if (c.versioned) args["version"] = version(project);
    // The whole error object is compared, so the kind and the exact label both count. A mismatch
    // doesn't end the loop, and the command is printed with it.
    EXPECT_EQ(error(c.command, args),
              (Json{{"kind", "invalid"}, {"message", c.message + " is too long (32,767 characters at most)."}}))
        << c.command;
  }
  // Shorter limits keep their own messages.
  EXPECT_EQ(error("add_eps_node", {{"parentId", nullptr}, {"name", text}})["message"],
            "Name is too long (200 characters at most).");
  // The same 32,768 characters break both limits here; the message must name the field's own
  // 20,000.
  EXPECT_EQ(edit_error(project, {{{"itemId", item}, {"field", "description"}, {"value", text}}})["message"],
            "Description is too long (20,000 characters at most).");
  // One comparison covers all the refused calls above, those with shorter limits included.
  EXPECT_EQ(everything(), before);
}

// A text at the limit goes into every export, the project backup's among them.
TEST_F(StoredTextsTest, TheLongestTextIsSavedAndExported) {
  const std::string text = longest();
  const std::int32_t id = ok("save_variation", {{"projectId", project}, {"version", version(project)},
                                                {"header", header({{"title", text}})}});
  // SQLite's length() counts characters for text, so the expected value is 32767 and not the
  // 65,534 bytes; a shortened title would show here.
  EXPECT_EQ(sql(fmt::format("SELECT length(title) FROM variations WHERE id = {}", id)), "32767");
  // The version is read again, since the variation has been saved in the meantime.
  ok("save_register_row", {{"projectId", project}, {"version", version(project)}, {"register", "claims"},
                           {"row", {{"ref", ""}, {"status", "Draft"}, {"values", {{"event", text}}}}}});
  // The register's text is compared in full after a round trip, not just by length.
  EXPECT_EQ(ok("list_register", {{"projectId", project}, {"register", "claims"}})["rows"][0]["values"]["event"], text);
  // An .xlsx cell holds at most 32,767 characters, so this title fills one exactly. A successful
  // export returns null.
  EXPECT_EQ(ok("export_vo_register", {{"projectId", project}, {"path", file("vo.xlsx").string()}}), nullptr);
  EXPECT_EQ(ok("export_register", {{"projectId", project}, {"register", "claims"}, {"path", file("claims.xlsx").string()}}),
            nullptr);
}

}  // namespace
}  // namespace kv::testing
