// Reading contract particulars and BOQ rows out of the assistant's answers,
// and applying particulars to a project's terms in one change.
#include <gtest/gtest.h>

#include "ai/reply_json.hpp"
#include "lib/key_file_store.hpp"
#include "support/fake_ai_provider.hpp"
#include "support/project_fixture.hpp"
#include "support/workbook_files.hpp"

namespace kv::testing {
namespace {

// Runs both steps as one: the JSON is cut out of the reply, then read as particulars. A failure of
// the first step comes out of the second as its error, so each case needs only one expected text.
// One bad entry refuses the whole list.
TEST(AiReplyJson, ParticularListsReadWholeOrNotAtAll) {
  constexpr const char* kNoList = "The AI assistant did not return a list of particulars.";
  constexpr const char* kBadList = "The AI assistant's list could not be read.";
  struct Case {
    std::string reply;
    std::string read;  // the list as JSON, or the error message
  };
  // Text and code fences around the list are dropped, unknown members ignored, and a missing page
  // becomes null. An entry may also be an array in the order key, label, value, page, but then all
  // four must be there. Brackets that hold no JSON count as no list, while a bare object is a list
  // that cannot be read. Pages must be whole numbers: -2 passes, 1.5 does not, nor does
  // 3000000000, which is above the 32-bit limit of 2147483647. A member given twice is refused as
  // well.
  const Case cases[] = {
      {R"(Here they are: [{"key":"vat_pct","label":"VAT","value":"15","page":3}] Hope this helps.)",
       R"([{"key":"vat_pct","label":"VAT","value":"15","page":3}])"},
      {"```json\n[{\"key\":\"dlp\",\"label\":\"DLP\",\"value\":\"365\",\"extra\":1}]\n```",
       R"([{"key":"dlp","label":"DLP","value":"365","page":null}])"},
      {R"([["vat_pct","VAT","15",null],{"key":"a","label":"","value":"","page":-2}])",
       R"([{"key":"vat_pct","label":"VAT","value":"15","page":null},{"key":"a","label":"","value":"","page":-2}])"},
      {"[]", "[]"},
      {"No particulars are stated.", kNoList},
      {"See [page 2]: nothing", kNoList},
      {R"({"key":"vat_pct","label":"VAT","value":"15"})", kBadList},
      {R"([{"key":"vat_pct","label":"VAT","value":15}])", kBadList},
      {R"([{"key":"vat_pct","label":"VAT"}])", kBadList},
      {R"([{"key":"vat_pct","label":"VAT","value":"15","page":1.5}])", kBadList},
      {R"([{"key":"vat_pct","label":"VAT","value":"15","page":3000000000}])", kBadList},
      {R"([{"key":"vat_pct","key":"dlp","label":"VAT","value":"15"}])", kBadList},
      {R"([["vat_pct","VAT","15"]])", kBadList},
  };
  for (const auto& c : cases) {
    auto got = ai::read_particulars(ai::extract_reply_json(c.reply));
    if (got) {
      Json list = Json::array();
      for (const auto& p : *got) list.push_back(record_json(p));
      // Compared as text, so the order of the members is fixed too: key, label, value, page.
      EXPECT_EQ(list.dump(), c.read) << c.reply;
    } else {
      EXPECT_EQ(got.error().message, c.read) << c.reply;
    }
  }
}

TEST(AiReplyJson, BoqRowsBecomePdfLines) {
  // Each field arrives in an awkward form: "null" as text, an empty name, commas in the
  // description and the quantity, a number for the rate, and text where a boolean and a page
  // number belong.
  Json row = Json::parse(R"({"bill_no":"null","bill_name":"","ref":"A.1","description":"Dig, cart away",
    "unit":"m3","qty":"1,250.5","rate":12.50,"amount":null,"heading":"true","page":"2"})");
  auto line = ai::boq_line_from_ai_row(row);
  ASSERT_TRUE(line);
  // The word "null" and an empty text both mean that no bill is given.
  EXPECT_EQ(line->bill_no, std::nullopt);
  EXPECT_EQ(line->bill_name, std::nullopt);
  // Commas are taken out of descriptions as well as figures, so "Dig, cart away" loses its comma.
  EXPECT_EQ(line->description, "Dig cart away");
  EXPECT_EQ(line->qty, "1250.5");
  EXPECT_EQ(line->rate, "12.5");
  EXPECT_EQ(line->amount, "");
  // Only the text "true" was sent, and that does not make a heading; the preview test below sends
  // a JSON true.
  EXPECT_FALSE(line->heading);
  // A page sent as text is not converted: "2" gives page 1, the fallback that negative, fractional
  // and quoted pages share in the loop below. Zero is a valid whole number and stays 0.
  EXPECT_EQ(line->page, 1u);
  for (const char* page : {"-1", "2.5", "\"3\""}) {
    row["page"] = Json::parse(page);
    EXPECT_EQ(ai::boq_line_from_ai_row(row)->page, 1u) << page;
  }
  row["page"] = 0;
  EXPECT_EQ(ai::boq_line_from_ai_row(row)->page, 0u);
  // Quotation marks that are part of the value itself are removed.
  EXPECT_EQ(ai::json_field_text(Json::parse(R"({"ref":"\"7\""})"), "ref"), "7");
  // A row needs a reference; without one, or when the row is no object, there is no line at all.
  EXPECT_FALSE(ai::boq_line_from_ai_row(Json::parse(R"({"ref":"","description":"x"})")));
  EXPECT_FALSE(ai::boq_line_from_ai_row(Json::parse(R"("A.1")")));
}

// Fixture for the readers and for applying particulars: a consenting assistant that talks to the
// fake, one project and a PDF of two pages. What the fake answers is set per test and does not
// depend on the PDF's text.
class AiReadersTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    state.key_store = std::make_shared<KeyFileStore>(state.config_dir);
    Json s = {{"enabled", true}, {"style", "chat"},  {"endpoint", fake.url()}, {"model", "m"},
              {"maxTokens", 500}, {"hasKey", false}, {"consent", false}};
    ok("save_ai_settings", {{"settings", s}, {"apiKey", "sk-readers"}});
    ok("accept_ai_consent");
    project = create_project("P1");
    // Kept as text as well, because the queries below are put together by joining strings.
    id = std::to_string(project["id"].get<int>());
    test::write_text_pdf(file("doc.pdf"), {{"Retention 5 %"}, {"VAT 15 %"}});
  }
  std::int32_t version() { return std::stoi(sql("SELECT version FROM projects WHERE id = " + id)); }
  // Without a version the current one is read at the time of the call, so repeated applies do not
  // conflict; passing one lets a test send a stale copy.
  Reply apply(const Json& particulars, std::optional<std::int32_t> v = std::nullopt, const std::string& source = "c.pdf") {
    return call("apply_contract_particulars",
                {{"projectId", project["id"]}, {"version", v ? *v : version()}, {"particulars", particulars}, {"source", source}});
  }
  // The label repeats the key and the page is null, since the tests using it look only at key and
  // value.
  static Json p(const std::string& key, const std::string& value) {
    return {{"key", key}, {"label", key}, {"value", value}, {"page", nullptr}};
  }
  // The terms are spread over two tables; one joined row lets a test compare them together.
  // Percentages are stored in ten-thousandths, so 12.5 reads 125000, while the days are plain
  // numbers.
  std::string terms_row() {
    return sql("SELECT ps.retention_pct_s, ps.vat_pct_s, c.dlp_days, ps.pay_days FROM project_settings ps "
               "JOIN contracts c USING (project_id) WHERE project_id = " + id);
  }

  FakeAiProvider fake;
  Json project;
  std::string id;
};

TEST_F(AiReadersTest, AContractIsReadFromItsPages) {
  fake.answer_text(R"(```json
[{"key":"retention_pct","label":"Retention","value":"5","page":1}]
```)");
  Json list = ok("ai_read_contract", {{"path", file("doc.pdf").string()}});
  EXPECT_EQ(list, Json::parse(R"([{"key":"retention_pct","label":"Retention","value":"5","page":1}])"));
  std::string sent = Json::parse(fake.seen().at(0).body)["messages"][1]["content"];
  EXPECT_TRUE(sent.starts_with("From the contract below, extract these particulars when stated: retention_pct,"));
  // The document follows the instruction, each page under its own marker, so that the assistant
  // can name the page of a particular.
  EXPECT_NE(sent.find("Leave out what is not stated.\n\n\n[page 1]\n"), std::string::npos) << sent;
  EXPECT_NE(sent.find("\n[page 2]\n"), std::string::npos);
  // A bare object fails the command with the reader's own message.
  fake.answer_text(R"({"key":"vat_pct","label":"VAT","value":"15"})");
  EXPECT_EQ(error("ai_read_contract", {{"path", file("doc.pdf").string()}})["message"],
            "The AI assistant's list could not be read.");
}

TEST_F(AiReadersTest, ParticularsApplyToTheTermsWithTheirSource) {
  struct Case {
    Json particulars;
    std::string keys;   // the reply
    std::string terms;  // retention_pct_s|vat_pct_s|dlp_days|pay_days afterwards
  };
  // Gives all four terms a known value first, so that every row of the table below shows exactly
  // what its own apply changed.
  ASSERT_EQ(apply(Json::array({p("retention_pct", "0"), p("vat_pct", "0"), p("dlp", "365"), p("payment_days", "0")})).status,
            Reply::Status::Ok);
  // Counted after the first apply, so that only the five cases are measured.
  std::string audits = sql("SELECT count(*) FROM audit_events WHERE entity = 'contract' AND action = 'update_terms'");
  // Spaces and percent signs are stripped, even doubled ones, and "+56" is read as 56. "365 days"
  // is not applied; as the term is 365 already, only its absence from the returned keys shows
  // this. A contract sum has no term here and is left out too. When a key repeats, each entry is
  // reported and the last one wins: 730, -0, 400 leaves 400.
  const Case cases[] = {
      {Json::array({p("vat_pct", " 12.5 % "), p("retention_pct", "15%%")}), R"(["vat_pct","retention_pct"])",
       "150000|125000|365|0"},
      {Json::array({p("dlp", "365 days"), p("payment_days", "+56"), p("contract_sum", "1000")}), R"(["payment_days"])",
       "150000|125000|365|56"},
      {Json::array({p("dlp", "730"), p("dlp", "-0"), p("dlp", "400")}), R"(["dlp","dlp","dlp"])", "150000|125000|400|56"},
      {Json::array({Json::array({"vat_pct", "VAT", "5", 2})}), R"(["vat_pct"])", "150000|50000|400|56"},
      {Json::array(), "[]", "150000|50000|400|56"},
  };
  for (const auto& c : cases) {
    // One apply raises the version by one, however many particulars it carries; the empty list
    // counts as well.
    std::int32_t before = version();
    Reply r = apply(c.particulars);
    ASSERT_EQ(r.status, Reply::Status::Ok) << c.particulars.dump() << r.value.dump();
    EXPECT_EQ(r.value.dump(), c.keys);
    EXPECT_EQ(terms_row(), c.terms) << c.particulars.dump();
    EXPECT_EQ(version(), before + 1);
  }
  // One row per key and source, holding the last value applied. The percent signs of "15%%" are
  // gone, but "+56" keeps its sign although the term holds 56. The page of vat_pct still reads
  // NULL after the entry that carried page 2. Neither contract_sum nor any other skipped key has a
  // row of its own.
  EXPECT_EQ(sql("SELECT key, value, source_page, source_file, created_at = updated_at, length(uuid) FROM contract_data "
                "WHERE project_id = " + id + " ORDER BY key"),
            "dlp|400|NULL|c.pdf|1|26\npayment_days|+56|NULL|c.pdf|1|26\nretention_pct|15|NULL|c.pdf|1|26\n"
            "vat_pct|5|NULL|c.pdf|1|26");
  // The newest event belongs to the empty apply, which is recorded with no keys.
  EXPECT_EQ(sql("SELECT after FROM audit_events WHERE entity = 'contract_data' ORDER BY id DESC LIMIT 1"),
            R"({"source":"c.pdf","keys":[]})");
  EXPECT_EQ(sql("SELECT count(*) FROM audit_events WHERE entity = 'contract' AND action = 'update_terms'"),
            std::to_string(std::stoi(audits) + 5));
  // Another source adds rows beside the first.
  ASSERT_EQ(apply(Json::array({p("vat_pct", "5")}), std::nullopt, "other.pdf").status, Reply::Status::Ok);
  EXPECT_EQ(sql("SELECT count(*) FROM contract_data WHERE key = 'vat_pct'"), "2");
}

TEST_F(AiReadersTest, ARefusedApplyWritesNothing) {
  // Terms, stored particulars and audit events in one text, compared again after the refusals.
  std::string rows = terms_row() + sql("SELECT count(*) FROM contract_data") + sql("SELECT count(*) FROM audit_events");
  std::int32_t v = version();
  // The valid VAT rate comes first on purpose: it must not survive when the retention after it is
  // refused.
  Json retention = apply(Json::array({p("vat_pct", "5"), p("retention_pct", "150")})).value;
  EXPECT_EQ(retention["kind"], "invalid");
  EXPECT_TRUE(retention["message"].get<std::string>().ends_with("must be between 0 and 100 %.")) << retention;
  Json date = apply(Json::array({p("completion", "soon")})).value;
  EXPECT_TRUE(date["message"].get<std::string>().ends_with("must be a date (YYYY-MM-DD).")) << date;
  // A stale version is answered with the current one, which tells the caller what to reload.
  EXPECT_EQ(apply(Json::array({p("vat_pct", "5")}), v - 1).value,
            (Json{{"kind", "conflict"}, {"message", "Someone saved a newer copy of this project."}, {"currentVersion", v}}));
  EXPECT_EQ(version(), v);
  EXPECT_EQ(terms_row() + sql("SELECT count(*) FROM contract_data") + sql("SELECT count(*) FROM audit_events"), rows);
  // A value of the wrong JSON type is turned down as Rejected, without conversion of 5 to "5".
  Reply malformed = apply(Json::array({{{"key", "vat_pct"}, {"label", "VAT"}, {"value", 5}}}));
  EXPECT_EQ(malformed.status, Reply::Status::Rejected);
}

TEST_F(AiReadersTest, ABoqIsReadIntoAPreview) {
  // The third row has an empty reference and is dropped, so the finding counts 2 rows, not 3.
  fake.answer_text(R"(Rows: [
    {"bill_no":"null","bill_name":null,"ref":"1","description":"Earthworks","heading":true,"page":1},
    {"bill_no":null,"ref":"1.1","description":"Excavate, by machine","unit":"m3","qty":"1,250.5","rate":"10","amount":"12505","page":1},
    {"ref":"","description":"dropped"}])");
  Json preview = ok("ai_read_boq", {{"path", file("doc.pdf").string()}});
  ASSERT_EQ(preview["rows"].size(), 2u) << preview;
  EXPECT_EQ(preview["findings"][0],
            (Json{{"severity", "info"}, {"area", "AI assistant"}, {"text", "2 rows were read by the AI assistant."},
                  {"fix", "Check the preview against the document before importing."}}));
  // No row names a bill, yet the preview lists one numbered 1.
  EXPECT_EQ(preview["bills"][0]["no"], "1") << preview["bills"];
  EXPECT_EQ(preview["rows"][1]["description"], "Excavate by machine");
  EXPECT_EQ(preview["rows"][1]["qty"], "1250.5") << preview["rows"][1];

  // An empty list and rows wrapped in an object both give an empty preview with a bad finding, not
  // an error; the wrapped row is not picked up. Only a reply without JSON, as below, fails the
  // command.
  for (const char* reply : {"[]", R"({"rows":[{"ref":"1"}]})"}) {
    fake.answer_text(reply);
    Json empty = ok("ai_read_boq", {{"path", file("doc.pdf").string()}});
    EXPECT_TRUE(empty["rows"].empty());
    ASSERT_EQ(empty["findings"].size(), 2u) << empty;
    EXPECT_EQ(empty["findings"][0]["text"], "0 rows were read by the AI assistant.");
    // The page count is 0 here although the PDF has two pages.
    EXPECT_EQ(empty["findings"][1]["text"], "No BOQ items were recognised in 0 page(s).");
    EXPECT_EQ(empty["findings"][1]["severity"], "bad");
  }
  fake.answer_text("I could not read it.");
  EXPECT_EQ(error("ai_read_boq", {{"path", file("doc.pdf").string()}})["message"],
            "The AI assistant did not return BOQ rows.");
}

// A scanned PDF (pages without a text layer) reads as empty pages: each reader
// goes on with no text where it used to refuse the file.
TEST_F(AiReadersTest, AScannedPdfReadsAsEmptyPages) {
  test::write_text_pdf(file("scan.pdf"), {{}, {}});
  const std::string scan = file("scan.pdf").string();
  struct Case {
    std::string command;
    Json args;
    std::string answer;  // the assistant's reply; empty for a reader that does not ask it
    Json result;
  };
  // A null result means that the reply is not compared as a whole; the two BOQ previews are
  // checked by their rows and last finding instead.
  const Case cases[] = {
      {"ai_ask", {{"question", "Q"}, {"document", scan}}, "Nothing to read.", "Nothing to read."},
      {"ai_read_contract", {{"path", scan}}, "[]", Json::array()},
      {"ai_read_boq", {{"path", scan}}, "[]", nullptr},
      {"preview_boq_import", {{"path", scan}}, "", nullptr},
  };
  for (const Case& c : cases) {
    // The fake keeps the requests of earlier cases, so each case compares with the count before
    // its own command.
    const std::size_t asked = fake.seen().size();
    if (!c.answer.empty()) fake.answer_text(c.answer);
    const Json reply = ok(c.command, c.args);
    if (!c.result.is_null()) EXPECT_EQ(reply, c.result) << c.command;
    if (c.answer.empty()) {
      EXPECT_EQ(fake.seen().size(), asked) << c.command;
    } else {
      ASSERT_EQ(fake.seen().size(), asked + 1) << c.command;
      const std::string sent = Json::parse(fake.seen().back().body)["messages"][1]["content"];
      // Both markers are sent with nothing between them, so the assistant still sees how many
      // pages there were.
      EXPECT_NE(sent.find("[page 1]\n\n[page 2]\n"), std::string::npos) << c.command << ": " << sent;
    }
    if (c.command == "ai_read_boq" || c.command == "preview_boq_import") {
      EXPECT_TRUE(reply["rows"].empty()) << c.command;
      // The last finding is taken because the assistant's preview puts its row count first. Its
      // page count is 0, while the direct import counts the two empty pages.
      EXPECT_EQ(reply["findings"].back()["text"],
                std::string("No BOQ items were recognised in ") + (c.command == "ai_read_boq" ? "0" : "2") + " page(s).")
          << c.command;
    }
  }
}

}  // namespace
}  // namespace kv::testing
