// The report document: the number text of reports, the total row, the wire
// form and the Arabic edition.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "domain/reports/arabic_edition.hpp"
#include "domain/reports/report_doc.hpp"
#include "repo/reports/report_json.hpp"

namespace kv {
namespace {

using K = ReportColKind;

TEST(ReportNumberText, GroupsThousandsAndCutsDecimals) {
  struct Case {
    std::string_view in;
    // True forces exactly two decimals; false keeps the decimals that were given.
    bool two;
    std::string_view out;
  };
  // Decimals are cut, not rounded: 2.999 becomes 2.99. When the cut leaves nothing but zeros the
  // minus sign goes too, so -0.004 reads 0.00, while without the cut it keeps its sign. Leading
  // zeros and a bare trailing point disappear, and .5 gains its zero.
  const Case cases[] = {
      {"1234567.891", true, "1,234,567.89"}, {"1234567.891", false, "1,234,567.891"},
      {"-1234", true, "-1,234.00"},          {"-0.004", true, "0.00"},
      {"-0.004", false, "-0.004"},           {"007", false, "7"},
      {".5", true, "0.50"},                  {"12.", false, "12"},
      {"12.", true, "12.00"},                {"2.999", true, "2.99"},
      {" 1234 ", false, "1,234"},            {"-0", false, "0"},
      {"123", true, "123.00"},               {"1000", false, "1,000"},
      // Not plain decimals: back exactly as given, blanks included.
      {" 12a ", false, " 12a "},             {"1.2.3", true, "1.2.3"},
      {" - ", true, " - "},                  {"", true, ""},
      {"+5", true, "+5"},                    {"1e3", false, "1e3"},
      {"1,000", true, "1,000"},              {"20%", false, "20%"},
  };
  for (const Case& c : cases) {
    // The quotes make leading and trailing blanks visible in a failure message.
    EXPECT_EQ(group_thousands(c.in, c.two), c.out) << "'" << c.in << "' two=" << c.two;
  }
}

TEST(ReportTable, TotalRowSumsMoneyColumnsOnly) {
  const ReportColumnSpec columns{{"Amount", K::Money}, {"Name", K::Text}, {"Qty", K::Number}, {"Value", K::Money}};
  // The Value column adds 1,000.00 + 500 + 0.005 = 1500.005, reading the comma and skipping
  // "letters". Qty is numeric but not money, so its total cell stays empty.
  ReportTable table = make_table_with_total(columns, {{"5", "a", "1", "1,000.00"},
                                                      {"7", "b", "2", "500"},
                                                      {"x", "c", "3", "letters"},
                                                      {"", "d", "4", "0.005"}});
  // Stops the test here if there is no total, since the next check dereferences it.
  ASSERT_TRUE(table.total);
  // The first cell is the label even over a money column; the sum rounds half away from zero.
  EXPECT_EQ(*table.total, (ReportRow{"Total", "", "", "1500.01"}));
  EXPECT_TRUE(table.strong.empty());

  // Without rows there is no total row at all, rather than one of zeros.
  EXPECT_FALSE(make_table_with_total(columns, {}).total);
  EXPECT_FALSE(make_table(columns, {{"1", "a", "1", "1"}}).total);
}

TEST(ReportJson, WritesMembersInOrderWithNullTotal) {
  // The members left out here show their defaults in the output: an empty subtitle and currency,
  // and "en" as the language.
  ReportDoc doc{.key = "k", .title = "T", .project = "P1 — Tower", .date = "2026-01-02", .landscape = true};
  // Comparing the dumped text, not parsed values, is what pins the order of the members.
  EXPECT_EQ(record_json(doc).dump(),
            R"({"key":"k","title":"T","subtitle":"","project":"P1 — Tower","currency":"","date":"2026-01-02",)"
            R"("lang":"en","landscape":true,"blocks":[]})");
  ReportTable table = make_table({{"Line", K::Text}, {"Pct", K::Pct}}, {{"a", "1"}, {"b", "2"}});
  // Given out of order on purpose of the check below: the list is written as it stands, not
  // sorted.
  table.strong = {1, 0};
  // One block of each kind, plus a table built with a total but no rows, whose total must still be
  // written as null instead of being omitted.
  doc.blocks = {ReportHeading{"H"}, ReportText{"p \"q\""}, ReportFields{{{"L", "V"}}}, table,
                make_table_with_total({{"D", K::Date}}, {})};
  EXPECT_EQ(report_blocks_to_json(doc.blocks).dump(),
            R"([{"type":"heading","text":"H"},{"type":"text","text":"p \"q\""},)"
            R"({"type":"fields","pairs":[["L","V"]]},)"
            R"({"type":"table","columns":[{"label":"Line","kind":"text"},{"label":"Pct","kind":"pct"}],)"
            R"("rows":[["a","1"],["b","2"]],"strong":[1,0],"total":null},)"
            R"({"type":"table","columns":[{"label":"D","kind":"date"}],"rows":[],"strong":[],"total":null}])");
}

TEST(ArabicEdition, TranslatesLabelsAndFirstCellsOnly) {
  ReportDoc doc{.title = "Final account statement", .subtitle = "Total"};
  // The first cells carry a short prefix before the label, one with two blanks and one with a
  // single blank. The empty row has no first cell to translate and must pass through untouched.
  ReportTable table = make_table({{"Line", K::Text}, {"Amount", K::Money}, {"Age (days)", K::Number},
                                  {"Owner", K::Text}},
                                 {{"J  Amount due", "Total", "1", "Total"}, {}, {"Hc Net to date", "", "", ""}});
  table.total = ReportRow{"Total", "Total", "", ""};
  doc.blocks = {ReportHeading{"final account statement"}, ReportText{"Total"},
                ReportFields{{{"Currency", "Total"}}}, table, make_table({{"Qty", K::Number}}, {})};
  // Works on the document in place, so every check below reads the same object.
  translate_report_ar(doc);

  EXPECT_EQ(doc.title, "بيان الحساب الختامي");
  EXPECT_EQ(doc.subtitle, "Total");
  // The heading differs from the title only in its capital letter and stays English, because
  // labels are matched by exact case.
  EXPECT_EQ(std::get<ReportHeading>(doc.blocks[0]).text, "final account statement");
  // "Total" does have an Arabic label, so its survival here shows that running text is left alone.
  EXPECT_EQ(std::get<ReportText>(doc.blocks[1]).text, "Total");
  // Only the label of a pair is translated; the same word as a value is data and stays.
  EXPECT_EQ(std::get<ReportFields>(doc.blocks[2]).pairs[0], (std::pair<std::string, std::string>("العملة", "Total")));
  // std::get throws if the block at this index is of another kind, so the indexes depend on the
  // order in which the blocks were listed.
  const auto& t = std::get<ReportTable>(doc.blocks[3]);
  EXPECT_EQ(t.columns[0].label, "السطر");
  EXPECT_EQ(t.columns[1].label, "المبلغ");
  EXPECT_EQ(t.columns[2].label, "العمر (أيام)");
  // A label without an Arabic text keeps its English one.
  EXPECT_EQ(t.columns[3].label, "Owner");
  // The prefix and its two blanks survive, and "Total" in the later cells is not touched.
  EXPECT_EQ(t.rows[0], (ReportRow{"J  المبلغ المستحق", "Total", "1", "Total"}));
  EXPECT_TRUE(t.rows[1].empty());
  EXPECT_EQ(t.rows[2][0], "Hc الصافي حتى تاريخه");
  EXPECT_EQ(*t.total, (ReportRow{"الإجمالي", "Total", "", ""}));
  // Column labels are translated even when the table has no rows.
  EXPECT_EQ(std::get<ReportTable>(doc.blocks[4]).columns[0].label, "الكمية");
  EXPECT_EQ(doc.lang, "en");  // the caller's to set

  // A lookup needs the exact label: neither another case nor a leading blank finds it.
  EXPECT_FALSE(arabic_label("total"));
  EXPECT_FALSE(arabic_label(" Total"));
  EXPECT_EQ(arabic_label("Interim payment certificate"), "شهادة الدفع المرحلية");
}

}  // namespace
}  // namespace kv
