// The AI assistant's proposals: the rate for one BOQ item (the prompt built
// from the item and its reference rates, the reply read as a rate text) and
// the narrative of an audit run (the prompt built from the stored run).
#include <fmt/format.h>

#include "lib/key_file_store.hpp"
#include "support/boq_fixture.hpp"
#include "support/fake_ai_provider.hpp"

namespace kv::testing {
namespace {

// Fixture for the rate proposals, and the base of AiNarrativeTest. SetUp leaves the assistant
// switched on with consent given and its endpoint at the fake provider, so a test only sets the
// canned answer, runs a command and reads the request the fake recorded. The project holds one
// heading with one item below it; tests that need another item or project add it themselves.
class AiRateTest : public BoqTest {
 protected:
  void SetUp() override {
    BoqTest::SetUp();
    state.key_store = std::make_shared<KeyFileStore>(state.config_dir);
    // These settings carry no consent and no key of their own: the key goes beside them in the
    // same save, and consent follows through its own command. Without both steps the suggestions
    // below would not be set up to reach the fake.
    Json s = {{"enabled", true}, {"style", "chat"},  {"endpoint", fake.url()}, {"model", "m"},
              {"maxTokens", 500}, {"hasKey", false}, {"consent", false}};
    ok("save_ai_settings", {{"settings", s}, {"apiKey", "sk-rates"}});
    ok("accept_ai_consent");
    project = add_project("P1");
    // Set directly in the table because the prompt quotes it: the first test expects "a unit rate
    // in EUR".
    sql(fmt::format("UPDATE projects SET currency = 'EUR' WHERE id = {}", project));
    bill = add_bill(project, "1");
    heading = add_item(project, bill, {.ref = "2", .sort = 1, .summary = true, .description = "Masonry"});
    blockwork = add_item(project, bill, {.ref = "2.1", .parent = heading, .sort = 2, .description = "Blockwork 200mm thick"});
    // add_item is given no unit here, so it is written afterwards; the prompt shows it as "(unit
    // m2)".
    sql(fmt::format("UPDATE boq_items SET unit = 'm2' WHERE id = {}", blockwork));
  }
  // An in_project of 0 stands for the fixture's own project, so only the test about foreign items
  // has to pass one.
  Reply suggest(std::int32_t item, std::int32_t in_project = 0) {
    return call("ai_suggest_rate", {{"projectId", in_project ? in_project : project}, {"itemId", item}});
  }
  // Counts from 0 over all requests the fake has received in this test. The prompt is the second
  // message of the chat body; at() throws when fewer requests were sent, which fails the test
  // instead of reading past the end.
  std::string sent_prompt(std::size_t n) {
    return Json::parse(fake.seen().at(n).body)["messages"][1]["content"].get<std::string>();
  }

  // As a member it exists before SetUp runs, which needs its url() for the settings.
  FakeAiProvider fake;
  std::int32_t project = 0, bill = 0, heading = 0, blockwork = 0;
};

TEST_F(AiRateTest, ThePromptCarriesTheItemAndItsReferenceRates) {
  // The first request is made while the rate library is empty, so the prompt must end in "(none)"
  // instead of leaving the section out.
  fake.answer_text(R"({"rate": 60, "reasoning": "Library rate."})");
  ASSERT_EQ(suggest(blockwork).status, Reply::Status::Ok);
  EXPECT_EQ(sent_prompt(0),
            "Suggest a unit rate in EUR for this BOQ item, based on the reference rates (description, source, rate "
            "per unit, match %). Answer only with JSON {\"rate\": number, \"reasoning\": text}.\n"
            "Item: 2.1 — Blockwork 200mm thick (unit m2)\nReference rates:\n(none)");
  // Same description and unit as the item, so the reference scores 100. The stored "60.50" appears
  // in the prompt as 60.5, and the source is joined to the library's name.
  ok("save_library_rate", {{"rate",
                            {{"code", "B-1"}, {"description", "Blockwork 200mm thick"}, {"unit", "m2"}, {"rate", "60.50"},
                             {"currency", ""}, {"source", "2026"}, {"tags", ""}}}});
  ASSERT_EQ(suggest(blockwork).status, Reply::Status::Ok);
  EXPECT_TRUE(sent_prompt(1).ends_with("Reference rates:\n- Blockwork 200mm thick (Rate library · 2026) 60.5 per m2 [100]"))
      << sent_prompt(1);
}

TEST_F(AiRateTest, TheReplyIsReadAsARateText) {
  constexpr const char* kNotANumber = "The AI assistant's rate is not a number.";
  struct Case {
    std::string reply;
    std::string rate;  // or the error message
    std::string reasoning;
  };
  // A rate sent as text keeps its digits ("125.50"), while a JSON number loses the trailing zero
  // (125.5). Reasoning that is not text becomes empty. Thousands separators, currency codes and
  // units are refused, not stripped. An object inside a list counts as JSON without a rate, so
  // only a reply with no JSON at all gets the other message.
  const Case cases[] = {
      {R"(Here: {"rate": "125.50", "reasoning": "From the library."})", "125.50", "From the library."},
      {R"({"rate": 125.50})", "125.5", ""},
      {R"({"rate": -3, "reasoning": 7})", "-3", ""},
      {R"({"rate": "1,250.00"})", kNotANumber, ""},
      {R"({"rate": "SAR 125"})", kNotANumber, ""},
      {R"({"rate": "12 per m2"})", kNotANumber, ""},
      {R"({"rate": "1.2.3"})", kNotANumber, ""},
      {R"({"rate": null})", kNotANumber, ""},
      {R"({"reasoning": "none"})", kNotANumber, ""},
      {R"([{"rate": 60}])", kNotANumber, ""},
      {"I cannot say.", "The AI assistant did not return a rate.", ""},
  };
  for (const auto& c : cases) {
    fake.answer_text(c.reply);
    Reply r = suggest(blockwork);
    // The branch cannot hide a wrong outcome: if "1,250.00" were accepted, the reply would be
    // compared with the error message held in c.rate and fail.
    if (r.status == Reply::Status::Ok) {
      EXPECT_EQ(r.value, (Json{{"rate", c.rate}, {"reasoning", c.reasoning}})) << c.reply;
    } else {
      EXPECT_EQ(r.value["message"], c.rate) << c.reply;
      EXPECT_EQ(r.value["kind"], "invalid") << c.reply;
    }
  }
}

// A heading, a deleted item, an item of another project and an unknown id all get the same answer,
// so the reply does not tell which of them applied.
TEST_F(AiRateTest, OnlyALiveItemOfTheProjectIsAskedAbout) {
  std::int32_t other = add_project("P2");
  std::int32_t deleted = add_item(project, bill, {.ref = "2.2", .parent = heading, .sort = 3, .description = "Gone"});
  sql(fmt::format("UPDATE boq_items SET deleted_at = 'now' WHERE id = {}", deleted));
  struct Case {
    std::int32_t item;
    std::int32_t project;
  };
  for (const Case& c : {Case{heading, project}, Case{deleted, project}, Case{blockwork, other}, Case{999, project}}) {
    Json e = suggest(c.item, c.project).value;
    EXPECT_EQ(e, (Json{{"kind", "notFound"}, {"message", "BOQ item not found."}})) << c.item;
  }
  // The item is looked up before the provider is asked; none of the four calls may have sent a
  // request.
  EXPECT_TRUE(fake.seen().empty());
  // Switched off beats an unknown item.
  Json s = ok("get_ai_settings");
  s["enabled"] = false;
  ok("save_ai_settings", {{"settings", s}, {"apiKey", nullptr}});
  // The same id gave "BOQ item not found." in the loop above, so this message shows that the
  // switch is checked first.
  EXPECT_EQ(suggest(999).value["message"],
            "The AI assistant is switched off. Switch it on in Tools → AI assistant settings.");
}

// Adds stored audit runs to the rate fixture and reuses its provider, its project and sent_prompt;
// the BOQ items play no part here.
class AiNarrativeTest : public AiRateTest {
 protected:
  // A stored run of the project with `n` high findings of 10.00 each, odd ones
  // in revenue, even ones in dayworks.
  std::int32_t add_run(int n) {
    // The narrative is filled in beforehand so that a test can see whether the command overwrites
    // it.
    const std::int32_t run = id_of(sql(fmt::format(
        "INSERT INTO audit_runs (project_id, cutoff, narrative, created_at) VALUES ({}, '2026-11-30', 'Kept.', 'now') "
        "RETURNING id",
        project)));
    for (int i = 1; i <= n; ++i) {
      // The amount column holds hundredths: 1000 is 10.00.
      sql(fmt::format("INSERT INTO audit_findings (run_id, audit, severity, amount_at_risk_c, text, fix) "
                      "VALUES ({}, '{}', 'high', 1000, 'Finding {}', 'Fix {}')",
                      run, i % 2 ? "revenue" : "dayworks", i, i));
    }
    return run;
  }
  Reply narrate(std::int32_t run) { return call("ai_audit_narrative", {{"runId", run}}); }
};

TEST_F(AiNarrativeTest, TheRunIsSentWithItsTotalsAndFirstSixtyFindings) {
  fake.answer_text("Revenue is at risk.\nAct now.");
  // 75 findings split into 38 odd ones in revenue and 37 even ones in dayworks. The totals cover
  // all 75 (750.00, of which revenue 380.00), although only 60 are listed further down.
  const std::int32_t run = add_run(75);
  EXPECT_EQ(ok("ai_audit_narrative", {{"runId", run}}), "Revenue is at risk.\nAct now.");
  const std::string sent = sent_prompt(0);
  EXPECT_TRUE(sent.starts_with(
      "Write a short executive narrative (at most 200 words) of this commercial audit for management: the main risks, "
      "the amounts and the first actions. Plain text, no headings.\n\n"
      "Commercial audit at 2026-11-30. Total amount at risk 750.00.\n"
      "Revenue leakage: 38 finding(s), 380.00 at risk\nFinal account: 0 finding(s), 0.00 at risk\n"))
      << sent;
  std::size_t lines = 0;
  // Counts finding lines by their opening. Searching on from at + 1 steps past the last match;
  // starting at the match itself would loop forever.
  for (std::size_t at = sent.find("\n- ["); at != std::string::npos; at = sent.find("\n- [", at + 1)) ++lines;
  EXPECT_EQ(lines, 60u);
  EXPECT_NE(sent.find("\n- [high] revenue: Finding 1 (at risk 10.00) Fix: Fix 1\n"), std::string::npos) << sent;
  // Ending on finding 60 proves that the list keeps the stored order and that nothing follows the
  // cut.
  EXPECT_TRUE(sent.ends_with("- [high] dayworks: Finding 60 (at risk 10.00) Fix: Fix 60\n")) << sent;
  // The command returns the proposal only; the stored narrative stays as it was.
  EXPECT_EQ(sql(fmt::format("SELECT narrative FROM audit_runs WHERE id = {}", run)), "Kept.");

  // Without findings: the instruction, the header and the five families only.
  fake.answer_text("Nothing found.");
  ASSERT_EQ(narrate(add_run(0)).status, Reply::Status::Ok);
  EXPECT_TRUE(sent_prompt(1).ends_with(
      "Total amount at risk 0.00.\nRevenue leakage: 0 finding(s), 0.00 at risk\nFinal account: 0 finding(s), 0.00 at "
      "risk\nSubcontractor verification: 0 finding(s), 0.00 at risk\nPS / PC reconciliation: 0 finding(s), 0.00 at "
      "risk\nDayworks: 0 finding(s), 0.00 at risk\n"))
      << sent_prompt(1);
}

TEST_F(AiNarrativeTest, SwitchedOffBeatsAnUnknownRun) {
  // With the assistant on, the unknown run is reported. The same id after switching off gives the
  // other message, and neither call reaches the provider.
  EXPECT_EQ(narrate(999).value, (Json{{"kind", "notFound"}, {"message", "Audit run not found."}}));
  Json s = ok("get_ai_settings");
  s["enabled"] = false;
  ok("save_ai_settings", {{"settings", s}, {"apiKey", nullptr}});
  EXPECT_EQ(narrate(999).value["message"],
            "The AI assistant is switched off. Switch it on in Tools → AI assistant settings.");
  EXPECT_TRUE(fake.seen().empty());
}

}  // namespace
}  // namespace kv::testing
