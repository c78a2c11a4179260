// Reading XER files (lines, decoding, kept tables, refusals, progress and
// cancellation), turning them into schedule rows (dates, numbers, the monthly
// cost spread) and the import job with the schedule list, baseline and delete.
#include <gtest/gtest.h>

#include <condition_variable>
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
  return std::string("ERMHDR\t19.12\t2024-01-01\tProject\n") + std::string(body) + (end ? "%E\n" : "");
}

constexpr std::string_view kTasks =
    "%T\tTASK\n%F\ttask_id\twbs_id\ttask_code\ttask_name\ttarget_start_date\ttarget_end_date\n"
    "%R\t1\tW1\tA100\tExcavate\t2024-01-20 08:00\t2024-02-10 17:00\n";

struct Read {
  tl::expected<XerTables, xer::XerReadError> tables;
  std::vector<int> reports;
  bool cancelled = false;
};

Read read_text(const TempFolder& tmp, std::string_view text, int cancel_at_report = -1) {
  const fs::path path = tmp.path() / "file.xer";
  write_text(path, text);
  Read out{tl::unexpected(xer::XerReadError{}), {}, false};
  out.tables = xer::read_xer_file(
      path,
      [&](std::uint8_t percent) {
        out.reports.push_back(percent);
        return int(out.reports.size()) == cancel_at_report;
      },
      out.cancelled);
  return out;
}

std::string error_of(const Read& r) { return r.tables ? std::string("read") : r.tables.error().message; }

// The table's fields and rows as "f1,f2 | a,b | c,d".
std::string dump(const XerTable& t) {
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
  EXPECT_EQ(dump(r.tables->table("TASK")), "task_id,task_name,task_code | 1, Dig , | 2,,B2 | x,,");
  EXPECT_EQ(dump(r.tables->table("PROJWBS")), "wbs_name,wbs_id | Root,W9");
  EXPECT_FALSE(r.tables->has("CURRTYPE"));
  EXPECT_FALSE(r.tables->has("CALENDAR"));
  EXPECT_FALSE(r.tables->has("PROJECT"));
}

TEST(XerReader, DecodesEachLineAsUtf8OrWindows1252) {
  EXPECT_EQ(xer::decode_xer_line("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(xer::decode_xer_line("\x93q\x94 caf\xE9"), "\xE2\x80\x9Cq\xE2\x80\x9D caf\xC3\xA9");
  EXPECT_EQ(xer::decode_xer_line("\x80\x81\x8D\x8F\x90\x9D\x9F"), "\xE2\x82\xAC\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D\xC5\xB8");
  TempFolder tmp;
  Read r = read_text(tmp, xer("%T\tTASK\n%F\ttask_id\ttask_name\n%R\t1\t\x93Quoted\x94\n%R\t2\tcaf\xC3\xA9\n"));
  ASSERT_TRUE(r.tables) << error_of(r);
  EXPECT_EQ(dump(r.tables->table("TASK")), "task_id,task_name | 1,\xE2\x80\x9CQuoted\xE2\x80\x9D | 2,caf\xC3\xA9");
}

TEST(XerReader, RefusesFilesThatAreNotWholeSchedules) {
  TempFolder tmp;
  const std::string too_long = "%T\tTASK\n%F\ttask_id\n%R\t" + std::string(xer::kMaxLineBytes, 'x') + "\n";
  const std::string many_rows = [] {
    std::string s = "%T\tTASK\n%F\ttask_id\n";
    for (std::size_t i = 0; i <= xer::kMaxRows; ++i) s += "%R\t\n";
    return s;
  }();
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
    EXPECT_EQ(error_of(read_text(tmp, c.text)), c.message) << c.text.substr(0, 60);
  }
  // Without a header the file is read to its end; a cut-off is not detectable.
  EXPECT_EQ(error_of(read_text(tmp, std::string(kTasks))), "read");
  bool cancelled = false;
  EXPECT_EQ(xer::read_xer_file(tmp.path() / "missing.xer", nullptr, cancelled).error().message,
            "Cannot open the file: No such file or directory");
}

TEST(XerReader, ReadsThroughALongLineOfAnUnkeptTableThatEndsTheFile) {
  TempFolder tmp;
  Read r = read_text(tmp, xer(std::string(kTasks) + "%T\tRSRCCURV\n%F\tdata\n%R\t" +
                              std::string(xer::kMaxLineBytes + 10, 'y') + "\n"));
  ASSERT_TRUE(r.tables) << error_of(r);
  EXPECT_EQ(r.tables->table("TASK").size(), 1u);
}

TEST(XerReader, ReportsEveryTwentyThousandLinesAndStopsWhenCancelled) {
  TempFolder tmp;
  std::string lines = xer(kTasks);
  lines.resize(lines.size() - 3);  // the end line goes last
  for (auto n = std::count(lines.begin(), lines.end(), '\n'); n < 39'999; ++n) lines += "%R\t9\n";
  lines += "%E\n";
  Read whole = read_text(tmp, lines);
  ASSERT_TRUE(whole.tables) << error_of(whole);
  EXPECT_EQ(whole.reports.size(), 3u);
  EXPECT_EQ(whole.reports.back(), 60);
  EXPECT_FALSE(whole.cancelled);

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
    std::optional<std::string> date;
  } dates[] = {{"2024-03-05 08:00", "2024-03-05"}, {" 2024-12-31", "2024-12-31"}, {"05/03/2024", std::nullopt},
               {"2024-3-05 00", std::nullopt},     {"2024-02-30", std::nullopt},   {"", std::nullopt}};
  for (const auto& c : dates) EXPECT_EQ(xer_date(c.cell), c.date) << c.cell;
  const struct {
    std::string_view cell;
    std::string_view number;
  } numbers[] = {{" 12.5 ", "12.5"}, {"1.5e3", "1500"}, {"abc", "0"}, {"", "0"}};
  for (const auto& c : numbers) EXPECT_EQ(decimal_text(xer_number(c.cell)), c.number) << c.cell;
  const struct {
    std::string_view cell;
    std::int64_t whole;
  } wholes[] = {{"3", 3}, {"-12", -12}, {"+7", 7}, {"3.0", 0}, {" 3", 0}, {"3 ", 0}, {"+-5", 0},
                {"99999999999999999999", 0}};
  for (const auto& c : wholes) EXPECT_EQ(xer_whole_number(c.cell), c.whole) << c.cell;
}

std::string shares(const Decimal& cost, std::string_view from, std::string_view to) {
  std::string out;
  auto spread = spread_cost_by_month(cost, *read_calendar_date(from), *read_calendar_date(to));
  if (!spread) return spread.error().message;
  for (const MonthShare& s : *spread) out += (out.empty() ? "" : " ") + month_text(s.month_index) + "=" + decimal_text_2dp(s.amount);
  return out;
}

TEST(CostSpread, SplitsByCalendarDaysWithTheRestInTheLastMonth) {
  EXPECT_EQ(shares(1000, "2024-01-20", "2024-02-10"), "2024-01=545.45 2024-02=454.55");
  EXPECT_EQ(shares(100, "2024-12-31", "2025-01-01"), "2024-12=50.00 2025-01=50.00");
  EXPECT_EQ(shares(100, "2024-03-10", "2024-03-01"), "2024-03=100.00");  // an end before the start
  Decimal sum;
  const auto year = spread_cost_by_month(100, sys_days(2024y / 1 / 1), sys_days(2024y / 12 / 31));
  ASSERT_TRUE(year);
  EXPECT_EQ(year->size(), 12u);
  for (const MonthShare& s : *year) sum += s.amount;
  EXPECT_EQ(sum, Decimal(100));
}

}  // namespace
}  // namespace kv::testing
