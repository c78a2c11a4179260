// The dates of the QS calendar and the figures of the two comparisons, without
// a database.
#include <gtest/gtest.h>

#include "domain/calendar_date.hpp"
#include "domain/audit/comparisons.hpp"
#include "domain/audit/qs_occurrences.hpp"

namespace kv::tasks {
namespace {

// The result is dereferenced without a check, so the text must be a valid date.
Day day(const char* text) { return *read_calendar_date(text); }

// An empty list gives an empty text, which is how the tables below express that nothing falls in
// the range.
std::string dates(const std::vector<Day>& days) {
  std::string out;
  for (Day d : days) out += (out.empty() ? "" : " ") + calendar_date_text(d);
  return out;
}

TEST(QsOccurrencesTest, RepeatsClampDaysMoveOffNonWorkingDaysAndTestTheRangeBeforeTheMove) {
  // With non_working set, a date may stay on a day off; without it, the date moves back to the
  // nearest working day. Both ends of the range are included.
  struct Case {
    const char* start;
    const char* repeat;
    bool non_working;
    const char* from;
    const char* to;
    const char* expected;
  };
  // Monthly steps are counted from the start date and not from the last clamped one: 31 January
  // gives 28 February and then 31 March again. Friday 6 March moves to Thursday the 5th. In the
  // last row the series ends with 9999-12-30, since a further step would leave the four-digit
  // years.
  const Case cases[] = {
      {"2026-01-31", "monthly", true, "2026-01-01", "2026-04-30", "2026-01-31 2026-02-28 2026-03-31 2026-04-30"},
      {"2025-11-30", "quarterly", true, "2025-11-01", "2026-06-30", "2025-11-30 2026-02-28 2026-05-30"},
      {"2024-01-31", "monthly", true, "2024-02-01", "2024-02-29", "2024-02-29"},
      // Saturday 28 February moves back to Thursday 26 February.
      {"2026-01-31", "monthly", false, "2026-02-01", "2026-02-28", "2026-02-26"},
      // A weekly task ten years old, walked to the month shown.
      {"2016-01-04", "weekly", true, "2026-03-01", "2026-03-31", "2026-03-02 2026-03-09 2026-03-16 2026-03-23 2026-03-30"},
      {"2026-03-06", "weekly", false, "2026-03-01", "2026-03-14", "2026-03-05 2026-03-12"},
      // Friday 1 May 2026: tested on its own date, shown on Thursday 30 April.
      {"2026-05-01", "none", false, "2026-05-01", "2026-05-31", "2026-04-30"},
      {"2026-05-01", "none", false, "2026-05-02", "2026-05-31", ""},
      {"2026-05-01", "yearly", true, "2026-01-01", "2026-12-31", "2026-05-01"},
      {"2026-05-01", "monthly", true, "2026-01-01", "2026-04-30", ""},
      {"9999-11-30", "monthly", true, "9999-01-01", "9999-12-31", "9999-11-30 9999-12-30"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dates(task_occurrences(day(c.start), c.repeat, c.non_working, kDefaultWorkDays, day(c.from), day(c.to))),
              c.expected)
        << c.start << " " << c.repeat;
  }
  // A century of weeks is more than 5,000 dates, so the list must stop at the limit instead of
  // filling the range.
  EXPECT_EQ(task_occurrences(day("2000-01-03"), "weekly", true, kDefaultWorkDays, day("2000-01-01"), day("2100-01-01"))
                .size(),
            kMaxOccurrences);
}

TEST(QsOccurrencesTest, WorkingDayMaskAndMonthRange) {
  // The mask starts with Monday and 1 marks a working day. Here Friday and Saturday are off, so
  // the date goes back two days to Thursday.
  EXPECT_EQ(calendar_date_text(back_to_working_day("1111001", day("2026-03-07"))), "2026-03-05");  // Saturday
  // With no working day in the mask the search has to end by itself: it gives up after seven
  // steps, on the same weekday a week earlier.
  EXPECT_EQ(calendar_date_text(back_to_working_day("0000000", day("2026-03-07"))), "2026-02-28");
  EXPECT_EQ(calendar_date_text(back_to_working_day("11", day("2026-03-07"))), "2026-03-07");  // beyond the mask
  // A character other than 1, here x for Saturday, counts as a day off, so the result is Friday.
  EXPECT_EQ(calendar_date_text(back_to_working_day("11111x1", day("2026-03-07"))), "2026-03-06");

  struct Case {
    const char* month;
    const char* expected;
  };
  // The last day follows the length of the month, with 29 days in February 2024. A month without
  // its leading zero is accepted; month 13, a full date, an empty text and a month name give no
  // range.
  const Case cases[] = {{"2026-02", "2026-02-01 2026-02-28"}, {"2024-02", "2024-02-01 2024-02-29"},
                        {"2026-12", "2026-12-01 2026-12-31"}, {"2026-3", "2026-03-01 2026-03-31"},
                        {"2026-13", ""},  {"2026-02-15", ""}, {"", ""}, {"2026-Feb", ""}};
  for (const Case& c : cases) {
    auto range = month_range(c.month);
    EXPECT_EQ(range ? dates({range->first, range->second}) : "", c.expected) << c.month;
  }
}

TEST(QsOccurrencesTest, AgendaEntryIsDoneOverdueOrAReminderWithinItsDays) {
  QsTask task;
  task.id = 7;
  task.title = "Valuation meeting";
  task.reminder_days = 3;
  // A finished occurrence is identified by task id and date, so marking 11 March as done leaves
  // the other dates of the same task open.
  const DonePairs done{{7, "2026-03-11"}};
  // Today is fixed at 10 March. The flags are joined into one text, so a single expected word also
  // proves that the other two are off.
  auto state = [&](const char* d, std::int32_t reminder_days) {
    task.reminder_days = reminder_days;
    AgendaEntry e = task_agenda_entry(task, std::string("Sam"), day(d), done, day("2026-03-10"));
    return std::string(e.done ? "done" : "") + (e.overdue ? "overdue" : "") + (e.reminder ? "reminder" : "");
  };
  EXPECT_EQ(state("2026-03-09", 3), "overdue");
  EXPECT_EQ(state("2026-03-10", 3), "reminder");
  // 11 March lies within the three reminder days, but being done switches the reminder off.
  EXPECT_EQ(state("2026-03-11", 3), "done");
  // Three days from 10 March reach the 13th inclusive; the 14th is the first date without a
  // reminder.
  EXPECT_EQ(state("2026-03-13", 3), "reminder");
  EXPECT_EQ(state("2026-03-14", 3), "");
  // Zero reminder days still give a reminder on the day itself.
  EXPECT_EQ(state("2026-03-10", 0), "reminder");
  EXPECT_EQ(state("2026-03-11", -4), "done");
  EXPECT_EQ(state("2026-03-12", -4), "");
  // The shift is made in 64 bits because 2 to the power of 40 does not fit in 32. A sum beyond the
  // calendar is held at its last day.
  EXPECT_EQ(calendar_date_text(add_days_capped(day("2026-03-10"), std::int64_t{1} << 40)), "9999-12-31");
}

// The values are placed by position. The rate comes last among the parameters but goes before the
// quantities in the struct, so a change to the order of its fields must be matched here.
ForensicLine line(std::int32_t id, const char* sub, const char* sub_value, const char* appr = "0",
                  const char* appr_value = "0", const char* rate = "10") {
  return {id, "R" + std::to_string(id), "Item " + std::to_string(id), false, rate, sub, sub_value, appr, appr_value};
}

// Each row reads as quantity, rate and value, each as A>B, with the change in brackets after
// quantity and value. A rate missing on one side leaves that side blank, as in >10.
std::string rows(const ForensicView& v) {
  std::string out;
  for (const ForensicRow& r : v.rows) {
    out += (out.empty() ? "" : "; ") + r.reference + " " + r.qty_a + ">" + r.qty_b + " (" + r.qty_change + ") " +
           r.rate_a + ">" + r.rate_b + " " + r.value_a + ">" + r.value_b + " (" + r.value_change + ")";
  }
  return out;
}

TEST(ForensicViewTest, ChangedItemsByTheSizeOfTheirValueChangeWithTotalsOverEveryItem) {
  ForensicLine heading = line(9, "1", "999");
  heading.is_summary = true;
  // R4 has the same figures in both lists, written as 5.000 and 5. Amounts are compared as
  // numbers, so it must not appear as changed.
  const std::vector<ForensicLine> a = {heading,
                                       line(1, "10", "300"),
                                       line(2, "5", "50", "0", "0", "10"),
                                       line(3, "1", "120"),
                                       line(4, "5.000", "100.00"),
                                       line(5, "2", "20")};
  const std::vector<ForensicLine> b = {line(1, "0", "0"),   line(2, "5", "50", "0", "0", "12"),
                                       line(3, "2", "240"), line(4, "5", "100"),
                                       line(5, "32", "320"), line(6, "1.5000", "5000.005")};
  ForensicView v = forensic_view("No. 1 (2026-01-31)", "No. 2 (2026-02-28)", a, b, false);
  // Rows are ordered by the size of the change, whatever its sign: -300.00 and 300.00 are equal,
  // and R1 stays before R5. R2 has no change in value and is listed for its new rate alone.
  EXPECT_EQ(rows(v),
            "R6 0>1.5 (1.5) >10 0.00>5000.01 (5000.01); R1 10>0 (-10) 10>10 300.00>0.00 (-300.00); "
            "R5 2>32 (30) 10>10 20.00>320.00 (300.00); R3 1>2 (1) 10>10 120.00>240.00 (120.00); "
            "R2 5>5 (0) 10>12 50.00>50.00 (0.00)");
  // 300, 50, 120, 100 and 20 make 590. The unchanged R4 is counted although it has no row, and the
  // heading's 999 is left out.
  EXPECT_EQ(v.total_a, "590.00");
  EXPECT_EQ(v.total_b, "5710.01");
  EXPECT_EQ(v.total_change, "5120.01");
  // On the certified basis every certified figure here is 0: only the rate change is left.
  EXPECT_EQ(rows(forensic_view("A", "B", a, b, true)), "R2 0>0 (0) 10>12 0.00>0.00 (0.00); R6 0>0 (0) >10 0.00>0.00 (0.00)");
  ForensicView same = forensic_view("A", "A", a, a, false);
  EXPECT_TRUE(same.rows.empty());
  EXPECT_EQ(same.total_change, "0.00");
  // A half cent is rounded away from zero on the negative side too, so -5000.005 becomes -5000.01.
  EXPECT_EQ(forensic_view("A", "B", {line(1, "0", "5000.005")}, {line(1, "0", "0")}, false).rows[0].value_change,
            "-5000.01");
}

TEST(ConsolidatedViewTest, BillRowsInOrderAndOneTotalPerCurrencyInCodeOrder) {
  auto bill = [](const char* label, const char* revised, const char* variations, const char* certified) {
    return ConsolidatedBill{label, parse_decimal_or_zero(revised), parse_decimal_or_zero(variations),
                            parse_decimal_or_zero(certified)};
  };
  // The projects arrive with USD first, while the totals must come out with EUR first. P-NONE has
  // no bills, so GBP gets neither a row nor a total.
  ConsolidatedView v = consolidated_view({{"P-US", "USD", {bill("1 Works", "400", "0", "181")}},
                                          {"P-EU", "EUR", {bill("1 Civil", "100", "20", "100"), bill("2 Extra", "50", "50", "0"),
                                                           bill("3 Omit", "80", "-20", "0")}},
                                          {"P-EU2", "EUR", {bill("1 Zero", "0", "0", "10")}},
                                          {"P-NONE", "GBP", {}}});
  std::string out;
  for (const auto* list : {&v.rows, &v.totals}) {
    for (const ConsolidatedRow& r : *list) {
      out += r.project + "|" + r.currency + "|" + r.bill + "|" + r.original + "|" + r.variations + "|" + r.revised +
             "|" + r.certified + "|" + r.certified_pct + "\n";
    }
  }
  // The original amount is the revised one less the variations: 80 less -20 gives 100. A total's
  // share comes from the summed amounts and is not an average of the rows: 110 of 230 is 47.8.
  // With nothing revised the share is 0, so there is no division by zero.
  EXPECT_EQ(out,
            "P-US|USD|1 Works|400.00|0.00|400.00|181.00|45.3\n"
            "P-EU|EUR|1 Civil|80.00|20.00|100.00|100.00|100\n"
            "P-EU|EUR|2 Extra|0.00|50.00|50.00|0.00|0\n"
            "P-EU|EUR|3 Omit|100.00|-20.00|80.00|0.00|0\n"
            "P-EU2|EUR|1 Zero|0.00|0.00|0.00|10.00|0\n"
            "Total|EUR||180.00|50.00|230.00|110.00|47.8\n"
            "Total|USD||400.00|0.00|400.00|181.00|45.3\n");
  EXPECT_EQ(certified_share_text(parse_decimal_or_zero("45"), parse_decimal_or_zero("100")), "45");
  // A base of 0.004 is 0.00 at two decimals and counts as nothing, so the share is 0 and not
  // 25000.
  EXPECT_EQ(certified_share_text(parse_decimal_or_zero("1"), parse_decimal_or_zero("0.004")), "0");
  EXPECT_TRUE(consolidated_view({}).rows.empty());
}

}  // namespace
}  // namespace kv::tasks
