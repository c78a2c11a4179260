// The pure rules of the BOQ: amounts, outline order, numbering, the patch's
// item set, duplicate BOQ IDs, cell value conversion and find and replace.
#include <gtest/gtest.h>

#include "domain/boq/amounts.hpp"
#include "domain/boq/bill_input.hpp"
#include "domain/boq/cells.hpp"
#include "domain/boq/outline.hpp"
#include "domain/boq/text.hpp"

namespace kv::boq {
namespace {

// Checks the BOQ rules on values built in memory, several of them through tables that pair an
// input with its expected outcome and name that input when it fails. Quantities and rates enter as
// integers scaled by 10,000, so 25000 is 2.5, while amounts are compared as text with two
// decimals. One list of items runs through item_amounts, bill_tallies and boq_totals, and the
// tallies take the amounts worked out just before. text_of tests a Result before reading it, so a
// refusal shows its message in place of an amount.
std::string text_of(const Result<Decimal>& d) { return d ? decimal_text_2dp(*d) : d.error().message; }

// The product of two scaled integers carries eight decimals and is rounded once, to two: 50000 ×
// 50 = 2500000 stands for 0.025 and gives 0.03. The negative row must mirror this as -0.03, which
// rounding half up would turn into -0.02.
TEST(BoqAmounts, LineAmountsRoundHalfAwayFromZero) {
  struct Case {
    std::int64_t qty_s, rate_s;
    const char* amount;
  };
  const Case cases[] = {
      {25000, 100050, "25.01"},   // 2.5 × 10.005 = 25.0125
      {50000, 50, "0.03"},        // 5 × 0.005 = 0.025, not the even 0.02
      {-50000, 50, "-0.03"},
      {10000, 1250, "0.13"},      // 0.125
      {0, 999999, "0.00"},
      {-10, 10, "0.00"},          // -0.00001 is zero, never -0.00
  };
  for (const Case& c : cases) EXPECT_EQ(text_of(line_amount(c.qty_s, c.rate_s)), c.amount) << c.qty_s << " " << c.rate_s;
  // The product is about 8.5e37, far outside 64 bits. It has to come back as an Invalid refusal,
  // not as a wrapped amount.
  auto huge = line_amount(INT64_MAX, INT64_MAX);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().kind, CommandError::Kind::Invalid);
}

// Rounding happens per item and sums add the rounded figures: 10.01 + 0.01 + 2.00 = 12.02, where
// the unrounded parts would give 12.01. Item 1 also has a quantity and rate of its own, worth
// 99.00, which must not show up because it is a summary.
TEST(BoqAmounts, SummaryItemsSumTheirRoundedSubItems) {
  // 1 is a summary with children 2 (10.005) and 3 (0.005 → 0.01) and a nested
  // summary 4 with child 5; 6 is a summary without children; 7 names a parent
  // that is not loaded.
  std::vector<AmountInput> in = {
      {1, 1, std::nullopt, std::nullopt, 10000, 990000, true},
      {2, 1, 1, std::nullopt, 10000, 100050, false},
      {3, 1, 1, std::nullopt, 10000, 50, false},
      {4, 1, 1, std::nullopt, 0, 0, true},
      {5, 1, 4, std::nullopt, 20000, 10000, false},
      {6, 2, std::nullopt, std::nullopt, 10000, 10000, true},
      {7, 2, 99, 3, 10000, 10000, false},
  };
  // Item 6 is worth 1.00 by its own figures but is a childless summary, so it gets 0.00. Item 7
  // keeps its 1.00 although its parent 99 is absent from the list.
  auto amounts = item_amounts(in);
  ASSERT_TRUE(amounts);
  EXPECT_EQ(decimal_text_2dp(amounts->at(1)), "12.02");
  EXPECT_EQ(decimal_text_2dp(amounts->at(2)), "10.01");
  EXPECT_EQ(decimal_text_2dp(amounts->at(3)), "0.01");
  EXPECT_EQ(decimal_text_2dp(amounts->at(4)), "2.00");
  EXPECT_EQ(decimal_text_2dp(amounts->at(6)), "0.00");
  EXPECT_EQ(decimal_text_2dp(amounts->at(7)), "1.00");

  // Amount and count follow different rules. Bill 1 adds items 2, 3 and 5 to 12.02, since adding
  // summaries 1 and 4 would count the same money again, yet its item count of 5 includes those
  // summaries.
  auto tallies = bill_tallies(in, *amounts);
  ASSERT_TRUE(tallies);
  EXPECT_EQ(decimal_text_2dp(tallies->at(1).amount), "12.02");  // non-summary items only
  EXPECT_EQ(tallies->at(1).items, 5);
  EXPECT_EQ(decimal_text_2dp(tallies->at(2).amount), "1.00");
  EXPECT_EQ(tallies->at(2).items, 2);

  // Item 7 carries a variation id, so its 1.00 goes to variations and the rest to the original
  // sum; revised is the two together.
  auto totals = boq_totals(in, std::nullopt);
  ASSERT_TRUE(totals);
  EXPECT_EQ(decimal_text_2dp(totals->original), "12.02");
  EXPECT_EQ(decimal_text_2dp(totals->variations), "1.00");
  EXPECT_EQ(decimal_text_2dp(totals->revised), "13.02");
  EXPECT_FALSE(totals->from_baseline);
  // A baseline, here 50000 hundredths or 500.00, takes the place of the original sum worked out
  // from the items. Variations still come from the items, so revised becomes 500.00 + 1.00.
  auto from_baseline = boq_totals(in, Decimal::from_c(50000));
  ASSERT_TRUE(from_baseline);
  EXPECT_EQ(decimal_text_2dp(from_baseline->original), "500.00");
  EXPECT_EQ(decimal_text_2dp(from_baseline->revised), "501.00");
  EXPECT_TRUE(from_baseline->from_baseline);
}

// Thirty-two steps round a loop of two end on the item they began with, so a walk from item 1
// takes 2 × 1 = 2.00. Item 2 is expected to share that figure and not its own 7 × 1, which makes
// the result depend on the order of the list.
TEST(BoqAmounts, ALoopOfParentsEndsAtTheDepthLimit) {
  // Two summary items naming each other: both get quantity × rate of the one
  // that comes first, the item reached at depth 32.
  std::vector<AmountInput> in = {{1, 1, 2, std::nullopt, 20000, 10000, true},
                                 {2, 1, 1, std::nullopt, 70000, 10000, true}};
  auto amounts = item_amounts(in);
  ASSERT_TRUE(amounts);
  EXPECT_EQ(decimal_text_2dp(amounts->at(1)), "2.00");
  EXPECT_EQ(decimal_text_2dp(amounts->at(2)), "2.00");
}

TEST(BoqOutline, OutlineOrderPutsSubItemsAfterTheirParent) {
  // Rows in (sort, id) order: 1, 2, 3 (child of 1), 4 (child of 3), 5 (parent 99, not here).
  std::vector<IdPair> rows = {{1, std::nullopt}, {2, std::nullopt}, {3, 1}, {4, 3}, {5, 99}};
  // Item 4 follows its parent 3 ahead of item 2, although 2 comes earlier in the rows. Item 5 is
  // kept at top level because its parent is not in the list.
  EXPECT_EQ(outline_order(rows), (std::vector<std::int32_t>{1, 3, 4, 2, 5}));

  // A chain 40 deep: the items below depth 32 are left out.
  std::vector<IdPair> chain = {{1, std::nullopt}};
  // The root has depth 0, so depths 0 to 32 hold 33 items and items 34 to 40 drop out.
  for (int i = 2; i <= 40; ++i) chain.emplace_back(i, i - 1);
  EXPECT_EQ(outline_order(chain).size(), 33u);
}

TEST(BoqOutline, NumberingByRule) {
  // The rule's values are prefix, separator, digits, start and step, in that order.
  struct Case {
    IdRule rule;
    std::vector<IdPair> rows;
    std::vector<std::string> refs;
  };
  const std::vector<IdPair> tree = {{1, std::nullopt}, {2, std::nullopt}, {3, 2}, {4, 2}, {5, std::nullopt}};
  // Start, step and digits shape the top level, while sub-items count from 01 by one with two
  // digits: start 10 and step 10 give A-10 and A-20, then A-20-01. Digits are a minimum width, so
  // 90 with step 10 goes on to 100. An empty prefix brings no separator in front.
  const Case cases[] = {
      {default_id_rule(), tree, {"001", "002", "002.01", "002.02", "003"}},
      {IdRule{"A", ".", 3, 1, 1}, tree, {"A.001", "A.002", "A.002.01", "A.002.02", "A.003"}},
      {IdRule{"A", "-", 2, 10, 10}, tree, {"A-10", "A-20", "A-20-01", "A-20-02", "A-30"}},
      {IdRule{"B", "", 3, 1, 1}, {{1, std::nullopt}, {2, 1}}, {"B001", "B00101"}},
      {IdRule{"", ".", 2, 90, 10}, {{1, std::nullopt}, {2, std::nullopt}}, {"90", "100"}},
      {IdRule{"", ".", 3, 1, 1}, {{1, std::nullopt}, {2, 1}, {3, 2}}, {"001", "001.01", "001.01.01"}},
      // A parent that is not numbered in this walk (another bill, or later): top level.
      {default_id_rule(), {{1, 77}, {2, 3}, {3, std::nullopt}}, {"001", "002", "003"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const auto& [id, ref] : format_item_refs(c.rule, c.rows)) got.push_back(ref);
    EXPECT_EQ(got, c.refs) << c.rule.prefix << c.rule.separator;
  }
  std::vector<IdPair> many = {{1, std::nullopt}};
  // Items 2 to 101 are a hundred children of item 1, so the last one outgrows the two digits and
  // must widen to 100, not wrap or be cut.
  for (int i = 2; i <= 101; ++i) many.emplace_back(i, 1);
  EXPECT_EQ(format_item_refs(default_id_rule(), many).back().second, "001.100");
}

// The walk climbs from each changed item to its root, so 4 brings 3, 2 and 1, whose sums depend on
// it. Item 5 stays out as unrelated, the repeated 4 adds nothing, and 99 is kept although the
// parent map does not know it.
TEST(BoqOutline, PatchSetHoldsChangedItemsAndTheirAncestors) {
  std::unordered_map<std::int32_t, std::optional<std::int32_t>> parents = {
      {1, std::nullopt}, {2, 1}, {3, 2}, {4, 3}, {5, std::nullopt}, {6, 7}, {7, 6}};
  auto set = patch_item_set(parents, {4, 4, 99});
  EXPECT_EQ(set, (std::unordered_set<std::int32_t>{4, 3, 2, 1, 99}));
  EXPECT_EQ(patch_item_set(parents, {6}), (std::unordered_set<std::int32_t>{6, 7}));  // a loop ends
}

// IDs are grouped by their trimmed, upper-cased text, which becomes the group's name; upper-casing
// turns ß into SS, so items 10 and 11 meet. Blank IDs never form a group, and neither does an ID
// held by one item.
TEST(BoqOutline, DuplicateRefsIgnoreCaseBlanksAndSurroundingSpace) {
  auto groups = duplicate_refs({{1, " 1.001"}, {2, "1.001 "}, {3, "x"}, {4, "1.001"}, {5, "a1"}, {6, "A1"},
                                {7, ""}, {8, "  "}, {9, ""}, {10, "straße"}, {11, "STRASSE"}});
  DuplicateRefs expected = {{"1.001", {1, 2, 4}}, {"A1", {5, 6}}, {"STRASSE", {10, 11}}};
  EXPECT_EQ(groups, expected);
}

TEST(BoqCells, ValuesAreConvertedByTheColumnRule) {
  // One character over the remarks limit. The table below keeps a pointer into this string, so it
  // must outlive the cases.
  const std::string long_remarks(20001, 'r');
  struct Case {
    const char* key;
    const char* value;
    const char* stored;  // "NULL", the integer, or the text; or the refusal
  };
  // Numbers are stored as scaled integers: qty, rate and feePct with four decimals, budget with
  // two, so 12.345 becomes 1235. A blank qty is 0, but a blank budget or feePct is NULL. The
  // largest qty that fits is INT64_MAX itself. The split literal after \x01 is needed because b
  // and e are hex digits and would be read into the escape.
  const Case cases[] = {
      {"qty", "", "0"},
      {"qty", "1,234.5", "12345000"},
      {"rate", "1e3", "10000000"},
      {"qty", "0.00005", "1"},
      {"qty", "-0.00005", "-1"},
      {"qty", "922337203685477.5807", "9223372036854775807"},
      {"qty", "1000000000000000", "value 1000000000000000 does not fit in a 64-bit scaled integer"},
      {"qty", "abc", "Quantity must be a number."},
      {"budget", "   ", "NULL"},
      {"budget", "12.345", "1235"},
      {"budget", "x", "Budget must be a number."},
      {"feePct", "", "NULL"},
      {"feePct", "7.5", "75000"},
      {"basis", " lumpsum ", "lumpsum"},
      {"basis", "LUMPSUM", "Unknown valuation basis."},
      {"basis", "", "NULL"},
      {"resourceId", "abc", "NULL"},
      {"resourceId", "", "NULL"},
      {"resourceId", " 12 ", "12"},
      {"isSummary", "1", "1"},
      {"isSummary", "true", "1"},
      {"isSummary", "True", "0"},
      {"isSummary", " 1", "0"},
      {"ref", "  A.1  ", "A.1"},
      {"description", "  kept  ", "  kept  "},
      {"unit", "123456789012345678901", "Unit is too long (20 characters at most)."},
      {"unit", "m2", "m2"},
      {"description", "tab\tand\x01" "bell\nline", "tabandbell\nline"},
      {"section", "  as typed ", "  as typed "},
      {"activityCode", " A-1", "A-1"},
      {"remarks", long_remarks.c_str(), "Remarks is too long (20,000 characters at most)."},
  };
  // Flattens the outcomes into one text for the table. The refusal comes first because a failed
  // Result holds no value to inspect.
  auto stored = [](const Result<ConvertedCell>& cell) -> std::string {
    if (!cell) return cell.error().message;
    if (std::holds_alternative<std::monostate>(cell->value)) return "NULL";
    if (auto* n = std::get_if<std::int64_t>(&cell->value)) return std::to_string(*n);
    return std::get<std::string>(cell->value);
  };
  for (const Case& c : cases) {
    // The rows of this table name plain columns, which is why key->column can be dereferenced
    // without looking at the kind of key.
    auto key = parse_cell_key(c.key);
    ASSERT_TRUE(key) << c.key;
    EXPECT_EQ(stored(convert_cell_value(*key->column, c.value)), c.stored) << c.key << " = '" << c.value << "'";
    // A value handed over whole is stored the same.
    EXPECT_EQ(stored(take_cell_value(*key->column, std::string(c.value))), c.stored) << c.key << " = '" << c.value << "'";
  }
}

// The trailing blank counts towards the limit although ref is trimmed when stored: 60 letters and
// a blank make 61 characters and are refused, 59 and a blank pass. The Arabic text takes 120 bytes
// for 60 characters and passes, so a byte count would break it.
TEST(BoqCells, TextLimitsCountCharactersBeforeTrimming) {
  const auto* ref = find_cell_column("ref");
  ASSERT_NE(ref, nullptr);
  EXPECT_FALSE(convert_cell_value(*ref, std::string(60, 'x') + " "));
  EXPECT_EQ(convert_cell_value(*ref, std::string(61, 'x')).error().message, "BOQ ID is too long (60 characters at most).");
  EXPECT_TRUE(convert_cell_value(*ref, std::string(59, 'x') + " "));
  std::string arabic;
  for (int i = 0; i < 60; ++i) arabic += "\u0645";  // two bytes each
  EXPECT_TRUE(convert_cell_value(*ref, arabic));
}

TEST(BoqCells, KeysNameAColumnAUdfOrACodeType) {
  struct Case {
    const char* key;
    const char* outcome;
  };
  // The part after udf: or code: has to be a number that fits the id, and a sign is accepted.
  // Column keys are case-sensitive, so Ref is refused where ref is known, and a key may differ
  // from its column's name, as activityCode does from activity_code.
  const Case cases[] = {
      {"udf:", "Unknown field."},
      {"udf:x", "Unknown field."},
      {"udf:99999999999", "Unknown field."},
      {"code:", "Unknown field."},
      {"udf:+7", "udf 7"},
      {"code:-2", "code -2"},
      {"amount", "The field amount cannot be edited here."},
      {"Ref", "The field Ref cannot be edited here."},
      {"activityCode", "column activity_code"},
  };
  for (const Case& c : cases) {
    auto key = parse_cell_key(c.key);
    std::string got;
    if (!key) got = key.error().message;
    else if (key->kind == CellKey::Kind::Udf) got = "udf " + std::to_string(key->id);
    else if (key->kind == CellKey::Kind::Code) got = "code " + std::to_string(key->id);
    else got = "column " + std::string(key->column->name);
    EXPECT_EQ(got, c.outcome) << c.key;
  }
}

// Dates are checked against the calendar as well as the pattern: 29 February passes in 2024, a
// leap year, and fails in 2023. List values must match an option exactly, case included.
TEST(BoqCells, UdfValuesAreCheckedByType) {
  const std::vector<std::string> options = {"Red", "Blue"};
  EXPECT_TRUE(check_udf_value("date", {}, "2024-02-29"));
  EXPECT_EQ(check_udf_value("date", {}, "2023-02-29").error().message, "Dates are YYYY-MM-DD.");
  EXPECT_EQ(check_udf_value("date", {}, "29/02/2024").error().message, "Dates are YYYY-MM-DD.");
  EXPECT_TRUE(check_udf_value("list", options, "Blue"));
  EXPECT_EQ(check_udf_value("list", options, "blue").error().message, "Choose a value from the list.");
  EXPECT_EQ(check_udf_value("number", {}, "x").error().message, "Value must be a number.");
  EXPECT_TRUE(check_udf_value("text", {}, "anything"));
}

TEST(BoqText, FindAndReplaceInOneCell) {
  struct Case {
    const char* text;
    const char* find;
    const char* replace;
    bool match_case, whole_cell;
    const char* result;
  };
  // Matches are taken from the left without overlap, so aaa with aa replaced by b leaves ba.
  // Ignoring case compares lower-case forms, which lets the Kelvin sign match k but keeps ß from
  // matching SS, unlike the duplicate check. A mixed pattern such as iPad, or a match without
  // letters such as 12, leaves the replacement as typed.
  const Case cases[] = {
      {"abcAB", "ab", "x", true, false, "xcAB"},
      {"abcAB", "ab", "x", false, false, "xcX"},
      {"Concrete conc", "conc", "CONC", false, false, "Concrete conc"},
      {"Concrete", "CONCRETE", "Beton", false, true, "Beton"},
      {"Concrete works", "CONCRETE", "Beton", false, true, "Concrete works"},
      {"CONCRETE", "concrete", "Beton", true, true, "CONCRETE"},
      {"aaa", "aa", "b", true, false, "ba"},
      {"x concrete x", "concrete", "", true, false, "x  x"},
      {"Concrete", "concrete", "", false, true, ""},
      {"ÄÖÜ äöü", "äö", "-", false, false, "-Ü -ü"},
      {"Straße", "SS", "x", false, false, "Straße"},  // no match, no split character
      // Characters outside ASCII that lower into it, either side.
      {"5 \u212A", "k", "-", false, false, "5 -"},
      {"5 k", "\u212A", "-", false, false, "5 -"},
      {"\u212A", "K", "-", false, true, "-"},
      {"\u0130ron iron", "i", "-", false, false, "-ron -ron"},
      {"5 k", "\u00e4", "x", false, false, "5 k"},
      {"abAB", "AB", "", false, false, ""},
      {"Ab", "ab", "xY", false, true, "Xy"},
      // Without match case each replacement takes its match's case pattern.
      {"Mobilisation and demobilisation", "mobilisation", "Mobilization", false, false, "Mobilization and demobilization"},
      {"MOBILISATION", "mobilisation", "Mobilization", false, true, "MOBILIZATION"},
      {"\u00c4rger \u00e4rger \u00c4RGER", "\u00e4rger", "\u00fcbel", false, false, "\u00dcbel \u00fcbel \u00dcBEL"},
      {"R1 r1", "r1", "q2", false, false, "Q2 q2"},
      {"iPad", "ipad", "TabLet", false, true, "TabLet"},
      {"12-34", "12", "AB", false, false, "AB-34"},
      {"ab", "abc", "x", false, false, "ab"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(replace_in_cell(c.text, c.find, c.replace, c.match_case, c.whole_cell), c.result)
        << c.text << " / " << c.find;
    // Prepared once, a replacer answers none for a cell it leaves as it is.
    const auto replaced = CellReplacer(c.find, c.replace, c.match_case, c.whole_cell)(c.text);
    EXPECT_EQ(replaced.value_or(c.text), c.result) << c.text << " / " << c.find;
    // The string_view makes this a comparison of characters; two char pointers would be compared
    // by address.
    EXPECT_EQ(replaced.has_value(), std::string_view(c.result) != c.text) << c.text << " / " << c.find;
  }
  // A match whose replacement is the same text changes nothing.
  EXPECT_FALSE(CellReplacer("a", "A", false, false)("A"));
  EXPECT_FALSE(CellReplacer("x", "y", true, false)(""));
}

TEST(BoqBills, BillInputChecks) {
  // Gives each case a fresh input that passes, so a refusal can come only from the one field the
  // case changes.
  auto input = [] { return BillInput{"1", "Preliminaries", "measured", std::nullopt, "", "", std::nullopt}; };
  struct Case {
    std::function<void(BillInput&)> change;
    const char* message;  // empty when accepted
  };
  const std::string rule_message = "Numbering rule: 1–6 digits, step ≥ 1, start ≥ 0.";
  // An unset pay is accepted, but an empty one is refused as an unknown basis. The rule cases step
  // just past the limits: 0 and 7 digits, step 0, start -1, a prefix of 21 characters. Blanks in
  // the prefix count, so A with 20 blanks is too long, while 20 letters with 6 digits and start 0
  // pass.
  const Case cases[] = {
      {[](BillInput&) {}, ""},
      {[](BillInput& b) { b.no = "   "; }, "Bill number and name are required."},
      {[](BillInput& b) { b.name = ""; }, "Bill number and name are required."},
      {[](BillInput& b) { b.kind = "Measured"; }, "Unknown bill kind."},
      {[](BillInput& b) { b.pay = ""; }, "Unknown valuation basis."},
      {[](BillInput& b) { b.pay = "remeasure"; }, ""},
      {[](BillInput& b) { b.rule = IdRuleInput{"", ".", 0, 1, 1}; }, rule_message.c_str()},
      {[](BillInput& b) { b.rule = IdRuleInput{"", ".", 7, 1, 1}; }, rule_message.c_str()},
      {[](BillInput& b) { b.rule = IdRuleInput{"", ".", 3, 1, 0}; }, rule_message.c_str()},
      {[](BillInput& b) { b.rule = IdRuleInput{"", ".", 3, -1, 1}; }, rule_message.c_str()},
      {[](BillInput& b) { b.rule = IdRuleInput{"", "....", 3, 1, 1}; }, rule_message.c_str()},
      {[](BillInput& b) { b.rule = IdRuleInput{std::string(21, 'P'), ".", 3, 1, 1}; }, rule_message.c_str()},
      {[](BillInput& b) { b.rule = IdRuleInput{"A" + std::string(20, ' '), ".", 3, 1, 1}; }, rule_message.c_str()},
      {[](BillInput& b) { b.rule = IdRuleInput{std::string(20, 'P'), "", 6, 0, 1}; }, ""},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    BillInput b = input();
    cases[i].change(b);
    auto checked = validate_bill_input(b);
    EXPECT_EQ(checked ? std::string() : checked.error().message, cases[i].message) << "case " << i;
  }
}

}  // namespace
}  // namespace kv::boq
