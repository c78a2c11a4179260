// The register rules that need no database: time bars, computed columns, row
// flags, totals, the canonical form of typed inputs, and a row's values as
// held and as read from their stored text.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "domain/calendar_date.hpp"
#include "domain/registers/notices.hpp"
#include "domain/registers/register_rows.hpp"
#include "domain/registers/time_bar.hpp"
#include "repo/registers/register_store.hpp"

namespace kv {
namespace {

using namespace std::chrono;

// The result is dereferenced without a check, so the text has to read as a real calendar date.
sys_days day(const char* text) { return *read_calendar_date(text); }

// Folds a result into one string such as "2026-03-29 late 1", so a single comparison pins the
// date, the state and the days. A missing date prints as "none".
std::string describe(const TimeBarResult& r) {
  // The state's integer value indexes this array, so the names must stand in the order of the
  // state's enumerators; a state added or moved there needs the same change here.
  static const char* kNames[] = {"inTime", "late", "open", "barred", "noEvent"};
  std::string s = r.date ? calendar_date_text(*r.date) : "none";
  return s + " " + kNames[int(r.bar.state)] + " " + std::to_string(r.bar.days);
}

TEST(TimeBarTest, BoundaryDaysLeapYearsAndTheEndOfTheCalendar) {
  struct Case {
    const char* event;
    const char* notice;
    std::int64_t days;
    const char* today;
    const char* expected;
  };
  // The bar is the event plus the days: 2026-03-01 + 28 = 2026-03-29. That day still counts as in
  // time; the next is 1 day late or barred. A notice dated before the event is in time, and -5
  // days act as 0. From 1 February, 28 days end on 29 February in 2028 but on 1 March in 2100,
  // both 59 days after 1 January. 9999-12-01 + 31 leaves the calendar and reports noEvent, as a
  // missing event does.
  const Case cases[] = {
      {"2026-03-01", "2026-03-29", 28, "2026-05-01", "2026-03-29 inTime 0"},
      {"2026-03-01", "2026-03-30", 28, "2026-05-01", "2026-03-29 late 1"},
      {"2026-03-01", nullptr, 28, "2026-03-29", "2026-03-29 open 0"},
      {"2026-03-01", nullptr, 28, "2026-03-30", "2026-03-29 barred 1"},
      {"2026-03-01", nullptr, 28, "2026-03-01", "2026-03-29 open 28"},
      {"2026-03-01", "2026-02-01", 28, "2026-05-01", "2026-03-29 inTime 0"},
      {"2026-03-01", "2026-03-01", -5, "2026-05-01", "2026-03-01 inTime 0"},
      {"2028-02-01", nullptr, 28, "2028-01-01", "2028-02-29 open 59"},
      {"2100-02-01", nullptr, 28, "2100-01-01", "2100-03-01 open 59"},
      {"2025-12-20", nullptr, 28, "2026-01-17", "2026-01-17 open 0"},
      {"9999-12-01", nullptr, 31, "2026-01-01", "none noEvent 0"},
      {nullptr, "2026-03-01", 28, "2026-05-01", "none noEvent 0"},
  };
  for (const Case& c : cases) {
    // A null in the table becomes an empty optional, which stands for an event or notice that has
    // no date.
    auto event = c.event ? std::optional(day(c.event)) : std::nullopt;
    auto notice = c.notice ? std::optional(day(c.notice)) : std::nullopt;
    EXPECT_EQ(describe(time_bar(event, notice, c.days, day(c.today))), c.expected) << c.event << " " << c.days;
  }
  // 2100 divides by 100 but not by 400, so it has no 29 February.
  EXPECT_FALSE(read_calendar_date("2100-02-29"));
  EXPECT_EQ(calendar_date_text(*read_calendar_date("2026-3-1")), "2026-03-01");
}

// Today is fixed rather than read from the clock, so counts such as days_to_expiry stay the same
// on every run.
RegisterContext context(const char* today = "2026-03-25") {
  RegisterContext c;
  c.today = day(today);
  return c;
}

// Inputs may carry blanks and thousands commas. 1,000.30 at 15 % is 150.045 and rounds to 150.05,
// while a score drops trailing zeros: 2.5 × 2 gives 5. A blank prob empties emv, but dayworks with
// no inputs at all totals 0.00. A product too large to hold, 9e27 by 9e27, also leaves the cell
// empty.
TEST(RegisterRowsTest, ComputedColumnsAreExactAndEmptyWhenAnInputIsMissing) {
  struct Case {
    const char* reg;
    RegisterValues values;
    const char* column;
    const char* expected;
  };
  // The priceadj figures fit a weight of 0.35 on ln/lo: 0.35 × 0.0333 = 0.011655, so pn is 1.0117.
  // The adjustment uses the rounded pn, 100000 × 0.0117 = 1170.00 and not 1165.50. A base of 0 or
  // a missing input empties the result, yet a lo of 0.004 merely drops its term and leaves 0.65.
  const Case cases[] = {
      {"risk", {{"impact", "1,000.30"}, {"prob", "15"}}, "emv", "150.05"},
      {"risk", {{"impact", "120,000"}, {"prob", "15"}}, "emv", "18000.00"},
      {"risk", {{"impact", "120000"}, {"prob", " "}}, "emv", ""},
      {"risk", {{"p", "2.5"}, {"i", "2"}}, "score", "5"},
      {"risk", {{"p", "3.9"}, {"i", "4"}}, "score", "15.6"},
      {"dayworks", {{"labour", "1,000.50"}, {"addon", "10"}}, "total", "1100.55"},
      {"dayworks", {}, "total", "0.00"},
      {"commitments", {{"committed", "500"}, {"invoiced", "750"}}, "uninvoiced", "-250.00"},
      {"priceadj", {{"ln", "103.33"}, {"lo", "100"}, {"en", "1"}, {"eo", "1"}, {"mn", "1"}, {"mo", "1"}, {"value", "100000"}}, "pn", "1.0117"},
      {"priceadj", {{"ln", "103.33"}, {"lo", "100"}, {"en", "1"}, {"eo", "1"}, {"mn", "1"}, {"mo", "1"}, {"value", "100000"}}, "adjustment", "1170.00"},
      {"priceadj", {{"ln", "110"}, {"lo", "100"}, {"en", "100"}, {"eo", "100"}, {"mn", "210"}, {"mo", "200"}, {"value", "100000"}}, "adjustment", "5250.00"},
      {"priceadj", {{"ln", "110"}, {"lo", "0.004"}, {"en", "1"}, {"eo", "1"}, {"mn", "1"}, {"mo", "1"}}, "pn", "0.65"},
      {"priceadj", {{"ln", "110"}, {"lo", "100"}, {"en", "1"}, {"eo", "1"}, {"mn", "1"}, {"mo", "1"}}, "adjustment", "0.00"},
      {"priceadj", {{"ln", "110"}, {"lo", "100"}, {"en", "1"}, {"eo", "1"}, {"mn", "1"}, {"mo", "0"}}, "pn", ""},
      {"priceadj", {{"ln", "110"}, {"lo", "100"}, {"en", "1"}, {"eo", "1"}, {"mo", "1"}}, "adjustment", ""},
      {"claims", {{"event_date", " 2026-03-01 "}}, "time_bar", "2026-03-29"},
      {"claims", {{"event_date", "01/03/2026"}}, "time_bar", ""},
      {"bonds", {{"expiry", "2026-03-22"}}, "days_to_expiry", "-3"},
      {"clarifications", {{"raised", "2026-03-01"}, {"answered", "2026-03-21"}}, "days_open", "20"},
      {"clarifications", {{"raised", "2026-03-10"}}, "days_open", "15"},
      {"risk", {{"impact", "9e27"}, {"prob", "9e27"}}, "emv", ""},
  };
  for (const Case& c : cases) {
    // at() throws when the column is absent, so a column that cannot be computed must still be
    // present, holding an empty text.
    auto row = complete_register_row(1, "R", "", c.values, c.reg, context());
    EXPECT_EQ(row.values.at(c.column), c.expected) << c.reg << "." << c.column;
  }
  // A value typed under a computed key is replaced.
  EXPECT_EQ(complete_register_row(1, "", "", {{"total", "99"}}, "dayworks", context()).values.at("total"), "0.00");
}

TEST(RegisterRowsTest, OneFlagPerRowWithItsLevel) {
  struct Case {
    const char* reg;
    RegisterValues values;
    const char* status;
    const char* today;
    const char* flag;  // "" for none
    const char* level;
  };
  // A score of 3 × 5 = 15 is flagged, but p 3.9 with i 4 is not, although its score column reads
  // 15.6. A risk with no type is treated as a risk, one with an empty type is not. The claims
  // count to 2026-03-29: 4 days ahead warns, 19 only informs, and a late notice is flagged even on
  // a closed claim. Bonds warn from 30 days before expiry, not from 31.
  const Case cases[] = {
      {"risk", {{"p", "3"}, {"i", "5"}, {"type", "Risk"}}, "Open", "2026-03-25", "High risk", "bad"},
      {"risk", {{"p", "3"}, {"i", "5"}}, "Open", "2026-03-25", "High risk", "bad"},
      {"risk", {{"p", "3"}, {"i", "5"}, {"type", ""}}, "Open", "2026-03-25", "", ""},
      {"risk", {{"p", "3"}, {"i", "5"}, {"type", "Opportunity"}}, "Open", "2026-03-25", "", ""},
      {"risk", {{"p", "3"}, {"i", "5"}}, "Closed", "2026-03-25", "", ""},
      {"risk", {{"p", "3.9"}, {"i", "4"}}, "Open", "2026-03-25", "", ""},
      {"claims", {{"event_date", "2026-03-01"}}, "Draft", "2026-03-25", "Notice due in 4 day(s)", "warn"},
      {"claims", {{"event_date", "2026-03-01"}}, "Draft", "2026-03-10", "Notice due in 19 day(s)", "info"},
      {"claims", {{"event_date", "2026-03-01"}}, "Submitted", "2026-04-02", "Time-barred 4 day(s) ago \u2014 no notice given", "bad"},
      {"claims", {{"event_date", "2026-03-01"}}, "Rejected", "2026-04-02", "", ""},
      {"claims", {{"event_date", "2026-03-01"}, {"notice_date", "2026-04-05"}}, "Closed", "2026-04-10", "Notice given 7 day(s) after the time-bar", "bad"},
      {"bonds", {{"expiry", "2026-04-24"}}, "Active", "2026-03-25", "Expires in 30 day(s)", "warn"},
      {"bonds", {{"expiry", "2026-04-25"}}, "Active", "2026-03-25", "", ""},
      {"bonds", {{"expiry", "2026-03-22"}}, "Active", "2026-03-25", "Expired 3 day(s) ago", "bad"},
      {"bonds", {{"expiry", "2026-03-22"}}, "Released", "2026-03-25", "", ""},
      {"tenders", {{"closing", "2026-03-25"}}, "Pricing", "2026-03-25", "Closes in 0 day(s)", "warn"},
      {"tenders", {{"closing", "2026-03-24"}}, "Pricing", "2026-03-25", "", ""},
      {"clarifications", {{"raised", "2026-03-10"}}, "Open", "2026-03-25", "Open for 15 days", "warn"},
      {"clarifications", {{"raised", "2026-03-01"}, {"answered", "2026-03-21"}}, "Answered", "2026-03-25", "", ""},
  };
  for (const Case& c : cases) {
    auto row = complete_register_row(1, "", c.status, c.values, c.reg, context(c.today));
    // An absent flag and an empty one both compare equal to "" here, so this check cannot tell
    // them apart.
    EXPECT_EQ(row.flag.value_or(""), c.flag) << c.reg << " " << c.status;
    EXPECT_EQ(row.flag_level.value_or(""), c.level) << c.reg << " " << c.status;
  }
}

TEST(RegisterRowsTest, TotalsKeepTheSignAndSkipWhatDoesNotRead) {
  // The sum comes to 100.01 whether each amount or the final sum is rounded. "1,000.00" is left
  // out along with "abc" and the missing amount: totals do not read grouped numbers, although the
  // computed columns do.
  const RegisterDef& contra = *register_def("contra");
  std::vector<RegisterRowView> rows = {{1, "", "", {{"amount", "100.005"}}, {}, {}},
                                       {2, "", "", {{"amount", "0.004"}}, {}, {}},
                                       {3, "", "", {{"amount", "abc"}}, {}, {}},
                                       {4, "", "", {{"amount", "1,000.00"}}, {}, {}},
                                       {5, "", "", {}, {}, {}}};
  EXPECT_EQ(register_totals(contra, rows).at("amount"), "100.01");
  // Half a cent rounds away from zero on the negative side too.
  EXPECT_EQ(register_totals(contra, {{1, "", "", {{"amount", "-0.005"}}, {}, {}}}).at("amount"), "-0.01");
  EXPECT_EQ(register_totals(contra, {}).at("amount"), "0.00");
}

TEST(RegisterRowsTest, InputsAreCheckedInColumnOrderAndStoredCanonically) {
  struct Case {
    const char* reg;
    const char* key;
    const char* typed;
    const char* stored_or_error;
  };
  // Money is rounded to two decimals, while plain numbers lose trailing zeros. A percentage may be
  // as high as 1000 but not negative. Whole numbers span the signed 64-bit range, so
  // 9223372036854775808 is one too many while its negative still fits. Choices are trimmed but
  // must match in case.
  const Case cases[] = {
      {"risk", "impact", "1,234.567", "1234.57"},
      {"risk", "impact", "2.345", "2.35"},
      {"priceadj", "lo", "12.50", "12.5"},
      {"priceadj", "lo", "1e3", "1000"},
      {"risk", "prob", "1000", "1000"},
      {"risk", "prob", "1000.01", "Prob. % must be a percentage."},
      {"risk", "prob", "-1", "Prob. % must be a percentage."},
      {"risk", "prob", "abc", "Prob. % must be a number."},
      {"claims", "eot_claimed", "+007", "7"},
      {"claims", "eot_claimed", "7.0", "EOT claimed (d) must be a whole number."},
      {"claims", "eot_claimed", "-", "EOT claimed (d) must be a whole number."},
      {"claims", "eot_claimed", "9223372036854775808", "EOT claimed (d) must be a whole number."},
      {"claims", "eot_claimed", "-9223372036854775808", "-9223372036854775808"},
      {"risk", "type", "risk", "Choose a value for Type."},
      {"risk", "type", " Risk ", "Risk"},
      {"claims", "event_date", "2026-02-30", "Event date must be a date (YYYY-MM-DD)."},
      {"claims", "event_date", "2026-3-1", "2026-03-01"},
      {"risk", "owner", "  Ann  ", "Ann"},
  };
  for (const Case& c : cases) {
    auto checked = check_register_inputs(*register_def(c.reg), {{c.key, c.typed}});
    // Either the stored text or the error message ends up in one string, so accepted and refused
    // inputs can share a table.
    std::string got = checked ? checked->at(c.key) : checked.error().message;
    EXPECT_EQ(got, c.stored_or_error) << c.reg << "." << c.key << " " << c.typed;
  }
  // A computed column, an unknown key and a blank value are dropped without an error, so nothing
  // is left to store.
  auto dropped = check_register_inputs(*register_def("risk"), {{"score", "9"}, {"foo", "x"}, {"owner", " "}});
  ASSERT_TRUE(dropped);
  EXPECT_TRUE(dropped->empty());
  const RegisterDef& risk = *register_def("risk");
  EXPECT_EQ(check_register_status(risk, "open").error().message, "Choose a status.");
  // Unlike a typed input, a status is not trimmed, so a leading blank makes it unknown; an empty
  // status is accepted.
  EXPECT_FALSE(check_register_status(risk, " Open"));
  EXPECT_TRUE(check_register_status(risk, ""));
  // References are padded to three digits and simply grow beyond that, with nothing cut off.
  EXPECT_EQ(register_ref("CL-", 1000), "CL-1000");
  EXPECT_EQ(register_ref("R-", 1), "R-001");
}

// The values keep the order, the lookups and the first-one-wins puts of a
// map of texts, over few keys (looked through in turn) and many (searched).
TEST(RegisterValuesTest, AgreesWithAMapOfTextsUnderEveryKindOfPut) {
  // The fixed seed repeats the same sequence of puts, so a failing step can be reproduced.
  std::mt19937 gen(5);
  for (const int keys : {6, 60}) {
    RegisterValues values;
    std::map<std::string, std::string, std::less<>> map;
    // The prefix length follows n % 3, giving "0", "k1", "kk2", "3" and so on. Key order therefore
    // differs from numeric order, and comparing sizes alone cannot tell keys apart.
    auto key = [&] {
      const unsigned n = gen() % unsigned(keys);
      return std::string(n % 3, 'k') + std::to_string(n);  // sizes that differ and sizes that match
    };
    for (int step = 0; step < 400; ++step) {
      // The step number serves as the value, so an overwrite that should not have happened shows
      // up as a different text.
      const std::string k = key(), v = std::to_string(step);
      switch (gen() % 4) {
        case 0: values[k] = v, map[k] = v; break;
        // emplace must keep the older value for a key already held and report false, where the
        // other two puts overwrite.
        case 1: EXPECT_EQ(values.emplace(k, v).second, map.emplace(k, v).second); break;
        case 2: values.insert_or_assign(k, v), map.insert_or_assign(k, v); break;
        default: {
          const auto found = values.find(k);
          ASSERT_EQ(found == values.end(), !map.contains(k)) << k;
          if (found != values.end()) EXPECT_EQ(values.at(k), map.at(k));
        }
      }
      // The four-iterator form of std::equal compares lengths too, and walking both in step also
      // checks that the values stay sorted by key.
      ASSERT_TRUE(std::equal(values.begin(), values.end(), map.begin(), map.end(),
                             [](const auto& a, const auto& b) { return a.first == b.first && a.second == b.second; }))
          << "after step " << step << " over " << keys << " keys";
    }
    EXPECT_THROW((void)values.at("missing"), std::out_of_range);
  }
  // The second "b" is ignored, so "1" stays, and the order in which pairs are given does not
  // affect equality.
  EXPECT_EQ(RegisterValues({{"b", "1"}, {"a", "2"}, {"b", "3"}}), RegisterValues({{"a", "2"}, {"b", "1"}}));
}

// Writes the pairs in iteration order without sorting them, so the result shows the order the
// values really hold.
std::string pairs(const RegisterValues& values) {
  std::string out;
  for (const auto& [k, v] : values) out += k + "=" + v + ";";
  return out;
}

TEST(RegisterValuesTest, StoredTextIsReadInKeyOrderWhateverOrderItHolds) {
  // One bad value spoils the whole text: with "b" as the number 2, the valid "a" is not kept
  // either. Unreadable text and an empty object both end as no values.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"a":"1","b":"2"})", "a=1;b=2;"},
      {R"({"party":"Supplier 1","description":"Purchase order \"A\"","committed":"10.00"})",
       "committed=10.00;description=Purchase order \"A\";party=Supplier 1;"},
      {R"({"b": "2", "a": "1"})", "a=1;b=2;"},  // not compact: through the full reader
      {R"({"a":"\u00e9"})", "a=\xc3\xa9;"},
      {R"({"a":"1","b":2})", ""},  // a value that is not a text
      {"{\"a\":\"\xff\"}", ""},  // not UTF-8
      {"not json", ""},
      {"{}", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(pairs(parse_register_data(text)), expected) << text;
}

TEST(NoticeTextTest, PlaceholdersAreFilledInOnePass) {
  // The subject's own value looks like a placeholder, so a second pass over the output would
  // replace it and be noticed.
  PlaceholderTable t{{"project", "P-100 \u2014 Tower"}, {"subject", "{{project}}"}};
  struct Case {
    const char* in;
    const char* out;
  };
  // Names match by case, with blanks inside the braces ignored. Unknown or unclosed placeholders
  // stay as typed, and in the nested case the inner one is left unfilled as well.
  const Case cases[] = {
      {"Project: {{project}}", "Project: P-100 \u2014 Tower"},
      {"{{ project }}", "P-100 \u2014 Tower"},
      {"{{Project}}", "{{Project}}"},
      {"{{subject}}", "{{project}}"},
      {"{{details}} and {{project}}", "{{details}} and P-100 \u2014 Tower"},
      {"end {{subject", "end {{subject"},
      {"{{ {{project}} }}", "{{ {{project}} }}"},
  };
  for (const Case& c : cases) EXPECT_EQ(fill_placeholders(c.in, t), c.out) << c.in;
  EXPECT_EQ(notice_number(1), "N-001");
  EXPECT_EQ(notice_number(1000), "N-1000");
}

}  // namespace
}  // namespace kv
