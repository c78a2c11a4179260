// Reading XER files (lines, decoding, kept tables, refusals, progress and
// cancellation), turning them into schedule rows (dates, numbers, the monthly
// cost spread) and the import job with the schedule list, baseline and delete.
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "domain/calendar_date.hpp"
#include "domain/schedule/xer_schedule.hpp"
#include "import/schedule/xer_reader.hpp"
#include "jobs/job_runner.hpp"
#include "support/project_fixture.hpp"

namespace kv::testing {
namespace {

using namespace std::chrono;

// A small XER text: header, the tables given, end line.
std::string xer(std::string_view body, bool end = true) {
  // The body must end in a newline, or the end line would be glued to its last row. Passing false
  // for end makes a file that has a header but is cut off.
  return std::string("ERMHDR\t19.12\t2024-01-01\tProject\n") + std::string(body) + (end ? "%E\n" : "");
}

// One valid activity and no header or end line, so tests can wrap it, cut it off or add tables
// after it.
constexpr std::string_view kTasks =
    "%T\tTASK\n%F\ttask_id\twbs_id\ttask_code\ttask_name\ttarget_start_date\ttarget_end_date\n"
    "%R\t1\tW1\tA100\tExcavate\t2024-01-20 08:00\t2024-02-10 17:00\n";

struct Read {
  tl::expected<XerTables, xer::XerReadError> tables;
  std::vector<int> reports;
  bool cancelled = false;
};

// Writes the text to a file and reads it back, keeping each reported percentage. cancel_at_report
// counts from 1 and is compared with the number of reports so far, so the default of -1 does not
// match and the read runs through.
Read read_text(const TempFolder& tmp, std::string_view text, int cancel_at_report = -1) {
  const fs::path path = tmp.path() / "file.xer";
  write_text(path, text);
  Read out{tl::unexpected(xer::XerReadError{}), {}, false};
  out.tables = xer::read_xer_file(
      path,
      [&](std::uint8_t percent) {
        out.reports.push_back(percent);
        // Returning true asks the reader to stop.
        return int(out.reports.size()) == cancel_at_report;
      },
      out.cancelled);
  return out;
}

// Turns success into the text "read", so that results of both kinds can be compared with one
// expected message.
std::string error_of(const Read& r) { return r.tables ? std::string("read") : r.tables.error().message; }

// The table's fields and rows as "f1,f2 | a,b | c,d".
std::string dump(const XerTable& t) {
  // A missing cell and an empty one both print as nothing. The separators still show the position
  // of each column.
  std::string out;
  for (std::size_t i = 0; i < t.fields().size(); ++i) out += (i ? "," : "") + t.fields()[i];
  for (std::size_t r = 0; r < t.size(); ++r) {
    out += " |";
    for (std::size_t c = 0; c < t.fields().size(); ++c) out += std::string(c ? "," : " ") + std::string(t.cell(r, int(c)));
  }
  return out;
}

TEST(XerReader, KeepsTheKeptColumnsOfTheKeptTables) {
  TempFolder tmp;
  // Also covers a byte order mark, CRLF ends and a doubled carriage return. Table and field names
  // are trimmed, while cell values keep their spaces, as " Dig " shows.
  const std::string text =
      "\xEF\xBB\xBF" "ERMHDR\t19.12\r\n"
      "%T\tCURRTYPE\r\n%F\tcurr_id\r\n%R\t1\r\n%E\r\n"  // an end line inside an unkept table is skipped
      "%T\t TASK \r\r\n%F\t task_id \ttask_name\tnot_kept\ttask_code\n"
      "%R\t1\t Dig \textra\n"        // short row: task_code missing
      "%R\t2\t\t\tB2\tmore\tcells\n"  // empty cells kept, extra cells dropped
      "%T PROJECT\n%R\tx\n"           // no tab after %T: not a table line, so TASK goes on
      "%T\tPROJWBS\n%R\tdropped\n%F\twbs_id\n%R\tW1\n"
      "%T\tPROJWBS\n%F\twbs_name\twbs_id\n%R\tRoot\tW9\n"  // a repeated table replaces the first
      "%E\n%T\tCALENDAR\n%F\tclndr_id\n%R\t1\n";          // nothing after the end line is read
  Read r = read_text(tmp, text);
  ASSERT_TRUE(r.tables) << error_of(r);
  // The not_kept column is gone, and task_code is still taken from its own position in the row,
  // the fourth cell, so row 2 gives B2. The x row belongs to TASK because the line before it did
  // not start a new table.
  EXPECT_EQ(dump(r.tables->table("TASK")), "task_id,task_name,task_code | 1, Dig , | 2,,B2 | x,,");
  // W9 alone remains of the two PROJWBS tables. In the first one, the row ahead of the field line
  // had no columns to go to and was dropped.
  EXPECT_EQ(dump(r.tables->table("PROJWBS")), "wbs_name,wbs_id | Root,W9");
  EXPECT_FALSE(r.tables->has("CURRTYPE"));
  EXPECT_FALSE(r.tables->has("CALENDAR"));
  EXPECT_FALSE(r.tables->has("PROJECT"));
}

TEST(XerReader, DecodesEachLineAsUtf8OrWindows1252) {
  EXPECT_EQ(xer::decode_xer_line("caf\xC3\xA9"), "caf\xC3\xA9");
  // A lone 0x93 or 0xE9 is not valid UTF-8, so the whole line is read as Windows-1252: the quotes
  // become U+201C and U+201D, and 0xE9 becomes é.
  EXPECT_EQ(xer::decode_xer_line("\x93q\x94 caf\xE9"), "\xE2\x80\x9Cq\xE2\x80\x9D caf\xC3\xA9");
  // Five of these bytes have no character in Windows-1252. They become the control characters of
  // the same number instead of failing the read, so 0x81 gives U+0081.
  EXPECT_EQ(xer::decode_xer_line("\x80\x81\x8D\x8F\x90\x9D\x9F"), "\xE2\x82\xAC\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D\xC5\xB8");
  TempFolder tmp;
  // The encoding is chosen line by line, so a single file may mix both.
  Read r = read_text(tmp, xer("%T\tTASK\n%F\ttask_id\ttask_name\n%R\t1\t\x93Quoted\x94\n%R\t2\tcaf\xC3\xA9\n"));
  ASSERT_TRUE(r.tables) << error_of(r);
  EXPECT_EQ(dump(r.tables->table("TASK")), "task_id,task_name | 1,\xE2\x80\x9CQuoted\xE2\x80\x9D | 2,caf\xC3\xA9");
}

TEST(XerReader, RefusesFilesThatAreNotWholeSchedules) {
  TempFolder tmp;
  const std::string too_long = "%T\tTASK\n%F\ttask_id\n%R\t" + std::string(xer::kMaxLineBytes, 'x') + "\n";
  const std::string many_rows = [] {
    std::string s = "%T\tTASK\n%F\ttask_id\n";
    // The loop runs to kMaxRows inclusive, which makes one row too many. Rows with a single empty
    // cell count as rows and keep the text small.
    for (std::size_t i = 0; i <= xer::kMaxRows; ++i) s += "%R\t\n";
    return s;
  }();
  // The cases go from text without any table, through a header without usable activity rows, to a
  // missing end line and the size limits. A row that comes before its field line is not an
  // activity. The last value is one character over the limit, and its row number counts the data
  // rows of the table.
  const struct {
    std::string text;
    std::string_view message;
  } cases[] = {
      {"", xer::kNotASchedule},
      {"just some text\nand more\n", xer::kNotASchedule},
      {"%T TASK\n%F\ttask_id\n%R\t1\n", xer::kNotASchedule},
      {xer(""), xer::kNoActivities},
      {xer("%T\tTASK\n%F\ttask_id\n"), xer::kNoActivities},
      {xer("%T\tTASK\n%R\t1\n"), xer::kNoActivities},
      {xer(kTasks, false), xer::kNoEndLine},
      {xer(too_long), "Cannot read the file: line 4 is longer than 16 MiB."},
      {xer(many_rows), xer::kTooManyRows},
      {xer("%T\tTASK\n%F\ttask_id\ttask_name\n%R\t1\tA\n%R\t2\t" + std::string(32768, 'x') + "\n"),
       "The schedule (XER file) holds a value longer than 32,767 characters (table TASK, row 2)."},
  };
  for (const auto& c : cases) {
    // Some of these texts are many megabytes long, so only the start is printed on failure.
    EXPECT_EQ(error_of(read_text(tmp, c.text)), c.message) << c.text.substr(0, 60);
  }
  // Without a header the file is read to its end; a cut-off is not detectable.
  EXPECT_EQ(error_of(read_text(tmp, std::string(kTasks))), "read");
  bool cancelled = false;
  // The reader accepts an empty callback, and a file that cannot be opened is an error of its own
  // with the system's reason.
  EXPECT_EQ(xer::read_xer_file(tmp.path() / "missing.xer", nullptr, cancelled).error().message,
            "Cannot open the file: No such file or directory");
}

TEST(XerReader, ReadsThroughALongLineOfAnUnkeptTableThatEndsTheFile) {
  TempFolder tmp;
  // The same length is refused in TASK but is skipped here, because the table is not kept. The end
  // line after it must still be found, since a file with a header and no end line is refused.
  Read r = read_text(tmp, xer(std::string(kTasks) + "%T\tRSRCCURV\n%F\tdata\n%R\t" +
                              std::string(xer::kMaxLineBytes + 10, 'y') + "\n"));
  ASSERT_TRUE(r.tables) << error_of(r);
  EXPECT_EQ(r.tables->table("TASK").size(), 1u);
}

TEST(XerReader, ReportsEveryTwentyThousandLinesAndStopsWhenCancelled) {
  TempFolder tmp;
  std::string lines = xer(kTasks);
  // Cuts off the three characters of "%E\n", so that the padding rows land inside the TASK table.
  lines.resize(lines.size() - 3);  // the end line goes last
  // Pads to 39,999 lines, and the end line makes 40,000. That gives two reports at the 20,000 line
  // steps and a final one, which stands at 60 and not 100.
  for (auto n = std::count(lines.begin(), lines.end(), '\n'); n < 39'999; ++n) lines += "%R\t9\n";
  lines += "%E\n";
  Read whole = read_text(tmp, lines);
  ASSERT_TRUE(whole.tables) << error_of(whole);
  EXPECT_EQ(whole.reports.size(), 3u);
  EXPECT_EQ(whole.reports.back(), 60);
  EXPECT_FALSE(whole.cancelled);

  // Stopping at the first report gives no tables. The cancellation shows both in the error and in
  // the flag, so a caller can tell it from a bad file.
  Read stopped = read_text(tmp, lines, 1);
  EXPECT_EQ(error_of(stopped), "Cancelled");
  EXPECT_TRUE(stopped.tables.error().cancelled);
  EXPECT_TRUE(stopped.cancelled);

  Read at_end = read_text(tmp, lines, 3);  // answered at the final report: tables kept, flag set
  EXPECT_TRUE(at_end.tables);
  EXPECT_TRUE(at_end.cancelled);
}

TEST(XerCells, ReadDatesNumbersAndWholeNumbers) {
  const struct {
    std::string_view cell;
    // The time after the date is ignored and a leading space is accepted. Other orders, unpadded
    // months and days that do not exist give no date.
    std::optional<std::string> date;
  } dates[] = {{"2024-03-05 08:00", "2024-03-05"}, {" 2024-12-31", "2024-12-31"}, {"05/03/2024", std::nullopt},
               {"2024-3-05 00", std::nullopt},     {"2024-02-30", std::nullopt},   {"", std::nullopt}};
  for (const auto& c : dates) EXPECT_EQ(xer_date(c.cell), c.date) << c.cell;
  const struct {
    std::string_view cell;
    std::string_view number;
  } numbers[] = {{" 12.5 ", "12.5"}, {"1.5e3", "1500"}, {"abc", "0"}, {"", "0"}};
  // Numbers are trimmed and may have an exponent. Text that is not a number reads as 0 and is not
  // refused.
  for (const auto& c : numbers) EXPECT_EQ(decimal_text(xer_number(c.cell)), c.number) << c.cell;
  const struct {
    std::string_view cell;
    std::int64_t whole;
  } wholes[] = {{"3", 3}, {"-12", -12}, {"+7", 7}, {"3.0", 0}, {" 3", 0}, {"3 ", 0}, {"+-5", 0},
                {"99999999999999999999", 0}};
  for (const auto& c : wholes) EXPECT_EQ(xer_whole_number(c.cell), c.whole) << c.cell;
}

// Both dates must be valid, as the results are dereferenced unchecked. A refused spread returns
// its message in place of the shares.
std::string shares(const Decimal& cost, std::string_view from, std::string_view to) {
  std::string out;
  auto spread = spread_cost_by_month(cost, *read_calendar_date(from), *read_calendar_date(to));
  if (!spread) return spread.error().message;
  for (const MonthShare& s : *spread) out += (out.empty() ? "" : " ") + month_text(s.month_index) + "=" + decimal_text_2dp(s.amount);
  return out;
}

TEST(CostSpread, SplitsByCalendarDaysWithTheRestInTheLastMonth) {
  // Both end days count: 12 days in January and 10 in February make 22, so January gets 1000 × 12
  // / 22 = 545.45 and February the remaining 454.55.
  EXPECT_EQ(shares(1000, "2024-01-20", "2024-02-10"), "2024-01=545.45 2024-02=454.55");
  EXPECT_EQ(shares(100, "2024-12-31", "2025-01-01"), "2024-12=50.00 2025-01=50.00");
  EXPECT_EQ(shares(100, "2024-03-10", "2024-03-01"), "2024-03=100.00");  // an end before the start
  Decimal sum;
  const auto year = spread_cost_by_month(100, sys_days(2024y / 1 / 1), sys_days(2024y / 12 / 31));
  ASSERT_TRUE(year);
  EXPECT_EQ(year->size(), 12u);
  for (const MonthShare& s : *year) sum += s.amount;
  // Compared exactly and not to two decimals. The twelve shares of a 366 day year do not divide
  // evenly, so the sum holds because the last month takes the rest.
  EXPECT_EQ(sum, Decimal(100));
}

// A schedule long enough that its activities and cost loading are worked out
// in parts: rows follow one another in row order, each with its own figures,
// and of several refusals the one answered is the first going through the
// cost loading, the activities, then the relationships, each in row order.
TEST(ScheduleRecords, ALongScheduleIsWorkedOutInRowOrderAndAnswersItsFirstRefusal) {
  // Hides the kTasks text of the enclosing namespace. Inside this test the name is a count.
  constexpr int kTasks = 13'000;
  const auto day_text = [](sys_days day) {
    const year_month_day ymd(day);
    return fmt::format("{:04}-{:02}-{:02}", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
  };
  // Starts repeat every 365 tasks. Task 1 starts on 2 January and task 365 on 1 January, so the
  // header's start can't simply be taken from the first row.
  const auto start_of = [](int i) { return sys_days(2024y / 1 / 1) + days(i % 365); };
  const auto end_of = [&](int i) { return start_of(i) + days(i % 70); };
  // Each task's one assignment, with a cost of i.25 and the task's own
  // targets; after every thousandth, one for a task id TASK lacks, with dates
  // of its own (over six years after every other one).
  struct Assignment {
    std::string task;
    std::int64_t cost_c;
    sys_days start, end;
    bool own_dates;
  };
  std::vector<Assignment> assignments;
  for (int i = 1; i <= kTasks; ++i) {
    assignments.push_back({fmt::format("T{}", i), std::int64_t(i) * 100 + 25, start_of(i), end_of(i), false});
    if (i % 1000 == 0) {
      // Every second ghost runs from June 2025 to July 2031, 74 months, while the others cover
      // two. Parts of the same number of rows therefore yield very different numbers of monthly
      // records.
      const sys_days end = i % 2000 == 0 ? sys_days(2031y / 7 / 15) : sys_days(2025y / 7 / 15);
      assignments.push_back({fmt::format("G{}", i), 700, sys_days(2025y / 6 / 1), end, true});
    }
  }
  using Overrides = std::map<std::string, std::string>;  // "TABLE:row:field" (rows from 1) → cell
  // Builds the whole file, with single cells replaced through the overrides. The row numbers in
  // the keys count from 1, as they do in the refusal messages.
  const auto text_of = [&](const Overrides& overrides) {
    const auto cell = [&](std::string_view table, std::size_t row, std::string_view field, std::string value) {
      auto found = overrides.find(fmt::format("{}:{}:{}", table, row, field));
      return found == overrides.end() ? value : found->second;
    };
    std::string text = "%T\tTASK\n%F\ttask_id\twbs_id\ttask_code\ttask_name\tphys_complete_pct\ttarget_drtn_hr_cnt\t"
                       "target_start_date\ttarget_end_date\n";
    for (int i = 1; i <= kTasks; ++i) {
      text += fmt::format("%R\tT{0}\tW1\tA{0}\tActivity {0}\t{1}\t{2}\t{3} 08:00\t{4} 17:00\n", i,
                          cell("TASK", i, "phys_complete_pct", "50"), cell("TASK", i, "target_drtn_hr_cnt", "8"),
                          day_text(start_of(i)), day_text(end_of(i)));
    }
    text += "%T\tTASKPRED\n%F\ttask_id\tpred_task_id\tpred_type\tlag_hr_cnt\n";
    for (int i = 1; i < kTasks; ++i) {
      // Relationship row i makes task i the predecessor of task i + 1, one chain with a row fewer
      // than there are tasks.
      text += fmt::format("%R\tT{}\tT{}\tPR_FS\t{}\n", i + 1, i, cell("TASKPRED", i, "lag_hr_cnt", "0"));
    }
    text += "%T\tTASKRSRC\n%F\ttask_id\ttarget_cost\ttarget_start_date\ttarget_end_date\n";
    for (std::size_t r = 0; r < assignments.size(); ++r) {
      const Assignment& a = assignments[r];
      text += fmt::format("%R\t{}\t{}\t{}\t{}\n", a.task,
                          cell("TASKRSRC", r + 1, "target_cost", decimal_text(Decimal::from_parts(a.cost_c, 2).value())),
                          a.own_dates ? day_text(a.start) : "",
                          cell("TASKRSRC", r + 1, "target_end_date", a.own_dates ? day_text(a.end) : ""));
    }
    return xer(text);
  };
  TempFolder tmp;
  // Each call of records_of replaces these tables, so records from an earlier call must not be
  // used after the next one.
  std::optional<Read> read;  // the records' texts point into its tables
  const auto records_of = [&](const Overrides& overrides) {
    read = read_text(tmp, text_of(overrides));
    EXPECT_TRUE(read->tables) << error_of(*read);
    return build_schedule_records(*read->tables);
  };

  const auto records = records_of({});
  ASSERT_TRUE(records) << records.error().message;
  ASSERT_EQ(records->activities.size(), std::size_t(kTasks));
  std::int64_t total_c = 0;
  for (const Assignment& a : assignments) total_c += a.cost_c;
  // The cost of the assignments without a task is part of the total, though they add no activity.
  EXPECT_EQ(records->header.cost_c, total_c);
  EXPECT_EQ(records->header.activities, kTasks);
  EXPECT_EQ(records->header.start, "2024-01-01");
  // The finish is the latest end among the activities. The ghosts' dates in 2031 do not move it.
  sys_days finish = end_of(1);
  for (int i = 2; i <= kTasks; ++i) finish = std::max(finish, end_of(i));
  EXPECT_EQ(records->header.finish, day_text(finish));
  for (int i = 1; i <= kTasks; ++i) {
    const ActivityRecord& a = records->activities[std::size_t(i - 1)];
    ASSERT_EQ(a.ext_id, fmt::format("T{}", i));
    ASSERT_EQ(a.planned_start, day_text(start_of(i)));
    ASSERT_EQ(a.cost_c, std::int64_t(i) * 100 + 25) << i;
  }
  // The monthly cost: each task in the order of its assignment, each of its months in turn.
  std::vector<std::pair<std::string, std::string>> expected, months;
  for (const Assignment& a : assignments) {
    const year_month_day from(a.start), to(a.end);
    // Steps by year_month and not by date, so a start on the 31st can't produce an invalid day on
    // the way.
    for (year_month m = from.year() / from.month(); m <= to.year() / to.month(); m += std::chrono::months(1)) {
      expected.emplace_back(a.task, fmt::format("{:04}-{:02}", int(m.year()), unsigned(m.month())));
    }
  }
  // The activity id is copied into a string for the comparison. Order and months are checked here,
  // not the amounts.
  for (const CostMonthRecord& m : records->cost_months) months.emplace_back(std::string(m.activity_ext), m.month);
  EXPECT_EQ(months, expected);
  ASSERT_EQ(records->relationships.size(), std::size_t(kTasks - 1));
  EXPECT_EQ(records->relationships.back().pred_ext, fmt::format("T{}", kTasks - 1));

  const std::string hours = "Planned hours beyond ±10,000,000,000 is too large to compute.";
  const std::string pct = "Percentage complete beyond ±1,000 is too large to compute.";
  const std::string cost = "Cost beyond ±1,000,000,000,000,000 is too large to compute.";
  // Assignment rows: the ghost after each thousandth task shifts the rows after it by one.
  const auto assignment_row = [](int task) { return task + (task - 1) / 1000; };
  const struct {
    Overrides overrides;
    std::string refusal;
  } refusals[] = {
      {{{"TASK:12900:phys_complete_pct", "1000.01"}}, "Table TASK, row 12900, field phys_complete_pct: " + pct},
      {{{"TASK:12900:phys_complete_pct", "1000.01"}, {"TASK:5000:target_drtn_hr_cnt", "10000000001"}},
       "Table TASK, row 5000, field target_drtn_hr_cnt: " + hours},
      {{{"TASKPRED:100:lag_hr_cnt", "-10000000001"}, {"TASK:12900:phys_complete_pct", "1000.01"}},
       "Table TASK, row 12900, field phys_complete_pct: " + pct},
      {{{"TASKPRED:9000:lag_hr_cnt", "-10000000001"}},
       "Table TASKPRED, row 9000, field lag_hr_cnt: Lag hours beyond ±10,000,000,000 is too large to compute."},
      {{{fmt::format("TASKRSRC:{}:target_cost", assignment_row(11000)), "1000000000000001"},
        {"TASK:10:phys_complete_pct", "1000.01"}},
       fmt::format("Table TASKRSRC, row {}, field target_cost: ", assignment_row(11000)) + cost},
      {{{fmt::format("TASKRSRC:{}:target_end_date", assignment_row(9000)), "2100-01-01"},
        {fmt::format("TASKRSRC:{}:target_cost", assignment_row(11000)), "1000000000000001"}},
       "The cost of activity T9000 is spread over more than 600 months."},
      {{{fmt::format("TASKRSRC:{}:target_cost", assignment_row(5000)), "1000000000000001"},
        {fmt::format("TASKRSRC:{}:target_end_date", assignment_row(9000)), "2100-01-01"}},
       fmt::format("Table TASKRSRC, row {}, field target_cost: ", assignment_row(5000)) + cost},
  };
  for (const auto& c : refusals) {
    const auto refused = records_of(c.overrides);
    ASSERT_FALSE(refused) << c.refusal;
    EXPECT_EQ(refused.error().message, c.refusal);
  }
}

}  // namespace
}  // namespace kv::testing
