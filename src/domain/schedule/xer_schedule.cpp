#include "domain/schedule/xer_schedule.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <span>
#include <unordered_map>

#include <fmt/format.h>

#include "base/figure_range.hpp"
#include "base/parts.hpp"
#include "base/utf8_text.hpp"

namespace kv {

namespace {

using namespace std::chrono;

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int number_of(std::string_view text) {
  int n = 0;
  std::from_chars(text.data(), text.data() + text.size(), n);
  return n;
}

std::optional<sys_days> date_day(std::string_view cell) {
  std::string_view text = trim_unicode(cell);
  if (text.size() < 10) return std::nullopt;
  text = text.substr(0, 10);
  if (text[4] != '-' || text[7] != '-' || !all_digits(text.substr(0, 4)) || !all_digits(text.substr(5, 2)) ||
      !all_digits(text.substr(8, 2))) {
    return std::nullopt;
  }
  const year_month_day day{year{number_of(text.substr(0, 4))}, month{unsigned(number_of(text.substr(5, 2)))},
                           std::chrono::day{unsigned(number_of(text.substr(8, 2)))}};
  if (!day.ok()) return std::nullopt;
  return sys_days(day);
}


int month_index_of(sys_days day) {
  const year_month_day ymd(day);
  return int(ymd.year()) * 12 + int(unsigned(ymd.month())) - 1;
}

Result<Decimal> add_checked(const Decimal& a, const Decimal& b) {
  auto sum = a.checked_add(b);
  if (!sum) return fail(scale_overflow_error(a));
  return *sum;
}

Result<std::int64_t> store_s_of(std::string_view cell) { return store_s(xer_number(cell)); }

// A refusal of a value read from an XER table, naming the table, the row (from 1) and the field.
CommandError at_cell(std::string_view table, std::size_t row, std::string_view field, const CommandError& error) {
  return CommandError::invalid(fmt::format("Table {}, row {}, field {}: {}", table, row + 1, field, error.message));
}

// A figure of an XER table's row as it is stored in `column`, within that
// column's range (base/figure_range.hpp); else refused at its cell.
Result<std::int64_t> stored_figure(std::string_view cell, std::string_view column, std::string_view table,
                                   std::size_t row, std::string_view field) {
  auto stored = store_s_of(cell);
  if (!stored) return fail(at_cell(table, row, field, stored.error()));
  const FigureColumn figure = *figure_column(column);
  if (!figure.holds(*stored)) return fail(at_cell(table, row, field, figure_range_error(figure_label(column), figure.kind)));
  return *stored;
}

// Column lookup by name once per table.
struct Reader {
  const XerTable& table;
  std::string_view operator()(std::size_t row, int column) const { return table.cell(row, column); }
  int col(std::string_view name) const { return table.column(name); }
};

struct TargetDates {
  std::optional<sys_days> start, end;
};

// Dense numbers 0, 1, 2, ... for distinct keys in order of first sight, in one
// open-addressed table: the lookups of a schedule's 100,000 rows then read
// one slot and one key each instead of walking scattered hash nodes.
template <class Key, class Hash>
class DenseIds {
 public:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  explicit DenseIds(std::size_t expected) {
    std::size_t capacity = 16;
    while (capacity < expected * 2) capacity *= 2;
    slots_.assign(capacity, kNone);
    keys_.reserve(expected);
    hashes_.reserve(expected);
  }

  std::size_t size() const { return keys_.size(); }

  // The key's number, kNone when it has none.
  std::uint32_t find(const Key& key) const {
    const std::size_t hash = Hash{}(key);
    for (std::size_t i = hash & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      const std::uint32_t id = slots_[i];
      if (id == kNone) return kNone;
      if (hashes_[id] == hash && keys_[id] == key) return id;
    }
  }

  // The key's number, given now when it had none.
  std::uint32_t add(const Key& key) {
    const std::size_t hash = Hash{}(key);
    for (std::size_t i = hash & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      const std::uint32_t id = slots_[i];
      if (id == kNone) {
        slots_[i] = static_cast<std::uint32_t>(keys_.size());
        keys_.push_back(key);
        hashes_.push_back(hash);
        if (keys_.size() * 2 > slots_.size()) grow();
        return static_cast<std::uint32_t>(keys_.size() - 1);
      }
      if (hashes_[id] == hash && keys_[id] == key) return id;
    }
  }

  const Key& key(std::uint32_t id) const { return keys_[id]; }

 private:
  void grow() {
    slots_.assign(slots_.size() * 2, kNone);
    for (std::uint32_t id = 0; id < keys_.size(); ++id) {
      std::size_t i = hashes_[id] & (slots_.size() - 1);
      while (slots_[i] != kNone) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = id;
    }
  }

  std::vector<std::uint32_t> slots_;
  std::vector<Key> keys_;
  std::vector<std::size_t> hashes_;
};

struct MixHash {
  std::size_t operator()(std::uint64_t key) const {
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdULL;
    key ^= key >> 33;
    return static_cast<std::size_t>(key);
  }
};

using TextIds = DenseIds<std::string_view, std::hash<std::string_view>>;

// Writes `value` as `width` digits (zero-padded) at `out`.
void put_digits(char* out, unsigned value, int width) {
  for (int i = width - 1; i >= 0; --i, value /= 10) out[i] = static_cast<char>('0' + value % 10);
}

// One assignment as read on its own, beside the others: its cost (none
// when empty, unreadable or zero), its task id's number when TASK gave it
// one, whether it has a start (its own, else its activity's target), and
// where its months lie in its part's shares (or, refused, its part's
// refusal of spreading them). An assignment over more months than are spread ahead
// keeps its days, and is spread as it is summed.
struct AssignmentCost {
  std::optional<Decimal> cost;
  std::uint32_t task = TextIds::kNone;
  bool dated = false;
  bool refused = false;
  bool spread_later = false;
  std::uint32_t first_share = 0, shares = 0;
  sys_days start{}, end{};
};

// The months spread ahead for one assignment at most, so that a window's
// shares stay small whatever the file holds (an assignment may span 600).
constexpr int kMonthsSpreadAhead = 60;

// A part stops at its first refusal: the sums in row order stop there at
// the latest, so the rows after it are never read.
struct AssignmentPart {
  std::vector<MonthShare> shares;
  std::optional<CommandError> refusal;
};

struct AssignmentCosts {
  std::vector<AssignmentCost> rows;
  std::vector<PartRange> ranges;
  std::vector<AssignmentPart> parts;
};

// Assignments are read a window at a time, so that the months held at once
// stay bounded; a window's rows a part a thread beside one another, from
// this many on.
constexpr std::size_t kAssignmentWindow = 4096;
constexpr std::size_t kAssignmentsPerPart = 1024;

// The assignments of rows [first, last), each held at row - first.
AssignmentCosts assignment_costs(const Reader& rsrc, std::size_t first, std::size_t last, const TextIds& task_ids,
                                 const std::vector<TargetDates>& targets, const std::vector<char>& has_target) {
  const int id = rsrc.col("task_id"), cost_col = rsrc.col("target_cost"), start_col = rsrc.col("target_start_date"),
            end_col = rsrc.col("target_end_date");
  AssignmentCosts out;
  out.rows.resize(last - first);
  out.ranges = part_ranges(out.rows.size(), kAssignmentsPerPart);
  out.parts.resize(out.ranges.size());
  run_parts(PartPath::XerAssignments, out.ranges, [&](std::size_t k, std::size_t from, std::size_t to) {
    AssignmentPart& part = out.parts[k];
    part.shares.reserve(2 * (to - from));
    for (std::size_t r = first + from; r < first + to; ++r) {
      AssignmentCost& row = out.rows[r - first];
      auto cost = parse_decimal(trim_unicode(rsrc(r, cost_col)));
      if (!cost || cost->is_zero()) continue;
      row.cost = *cost;
      const std::string_view task_id = rsrc(r, id);
      // Every task id of TASK is numbered already, and only those have targets.
      row.task = task_ids.find(task_id);
      const bool own = row.task != TextIds::kNone && row.task < has_target.size() && has_target[row.task];
      std::optional<sys_days> start = date_day(rsrc(r, start_col)), end = date_day(rsrc(r, end_col));
      if (!start && own) start = targets[row.task].start;
      if (!end && own) end = targets[row.task].end;
      if (!start) continue;
      row.dated = true;
      const sys_days last = std::max(*start, end.value_or(*start));
      const int months = month_index_of(last) - month_index_of(*start) + 1;
      if (months > kMaxSpreadMonths) {
        row.refused = true;
        part.refusal = CommandError::invalid(
            fmt::format("The cost of activity {} is spread over more than {} months.", task_id, kMaxSpreadMonths));
        return;
      }
      if (months > kMonthsSpreadAhead) {
        row.spread_later = true;
        row.start = *start;
        row.end = end.value_or(*start);
        continue;
      }
      row.first_share = static_cast<std::uint32_t>(part.shares.size());
      if (auto spread = spread_cost_into(*cost, *start, end.value_or(*start), part.shares); !spread) {
        row.refused = true;
        part.refusal = std::move(spread).error();
        return;
      }
      row.shares = static_cast<std::uint32_t>(part.shares.size()) - row.first_share;
    }
  });
  return out;
}

// Activities worked out a part a thread beside one another, from this many on.
constexpr std::size_t kActivitiesPerPart = 4096;

// The activities in row order, without their costs; the header's start,
// finish and count from them. The first refusal in row order is answered.
Result<void> activity_records(const Reader& task, const std::unordered_map<std::string_view, Decimal>& day_hours,
                              std::vector<ActivityRecord>& out, ScheduleHeader& header) {
  const int t_id = task.col("task_id"), t_start = task.col("target_start_date"), t_end = task.col("target_end_date"),
            wbs_id = task.col("wbs_id"), clndr = task.col("clndr_id"), code = task.col("task_code"),
            name = task.col("task_name"), kind = task.col("task_type"), status = task.col("status_code"),
            pct = task.col("phys_complete_pct"), total_float = task.col("total_float_hr_cnt"),
            planned = task.col("target_drtn_hr_cnt"), remaining = task.col("remain_drtn_hr_cnt"),
            act_start = task.col("act_start_date"), act_end = task.col("act_end_date"),
            early_start = task.col("early_start_date"), early_end = task.col("early_end_date"),
            constraint_type = task.col("cstr_type");
  struct Part {
    std::optional<std::string> start, finish;
  };
  const std::vector<PartRange> ranges = part_ranges(task.table.size(), kActivitiesPerPart);
  std::vector<Part> parts(ranges.size());
  out.resize(task.table.size());
  const auto part_of = [&](std::size_t k, std::size_t from, std::size_t to) -> Result<void> {
    Part& part = parts[k];
    for (std::size_t r = from; r < to; ++r) {
      ActivityRecord& a = out[r];
      a.ext_id = task(r, t_id);
      a.wbs_ext = task(r, wbs_id);
      a.code = task(r, code);
      a.name = task(r, name);
      a.kind = task(r, kind);
      a.status = task(r, status);
      a.constraint_type = task(r, constraint_type);
      a.planned_start = xer_date(task(r, t_start));
      a.planned_finish = xer_date(task(r, t_end));
      a.early_start = xer_date(task(r, early_start));
      a.early_finish = xer_date(task(r, early_end));
      a.actual_start = xer_date(task(r, act_start));
      a.actual_finish = xer_date(task(r, act_end));
      a.planned_h_s = KV_TRY(stored_figure(task(r, planned), "planned_h_s", "TASK", r, "target_drtn_hr_cnt"));
      a.remaining_h_s =
          KV_TRY(stored_figure(task(r, remaining), "remaining_h_s", "TASK", r, "remain_drtn_hr_cnt"));
      if (!trim_unicode(task(r, total_float)).empty()) {
        a.float_h_s = KV_TRY(stored_figure(task(r, total_float), "float_h_s", "TASK", r, "total_float_hr_cnt"));
      }
      a.pct_complete_s = KV_TRY(stored_figure(task(r, pct), "pct_complete_s", "TASK", r, "phys_complete_pct"));
      if (auto hours = day_hours.find(task(r, clndr)); hours != day_hours.end() && !hours->second.is_zero()) {
        a.day_hours_s = KV_TRY(store_s(hours->second));
      }
      for (const auto* date : {&a.planned_start, &a.actual_start}) {
        if (*date && (!part.start || **date < *part.start)) part.start = *date;
      }
      for (const auto* date : {&a.early_finish, &a.planned_finish}) {
        if (*date && (!part.finish || **date > *part.finish)) part.finish = *date;
      }
    }
    return ok();
  };
  // The refusal of the earliest row, as rows in turn meet it.
  KV_CHECK(run_parts(PartPath::XerActivities, ranges, part_of));
  for (Part& part : parts) {
    if (part.start && (!header.start || *part.start < *header.start)) header.start = std::move(part.start);
    if (part.finish && (!header.finish || *part.finish > *header.finish)) header.finish = std::move(part.finish);
  }
  header.activities = static_cast<std::int64_t>(task.table.size());
  return ok();
}

void wbs_records(const Reader& wbs, std::vector<WbsRecord>& out) {
  const int id = wbs.col("wbs_id"), parent = wbs.col("parent_wbs_id"), code = wbs.col("wbs_short_name"),
            name = wbs.col("wbs_name"), seq = wbs.col("seq_num");
  out.reserve(wbs.table.size());
  for (std::size_t r = 0; r < wbs.table.size(); ++r) {
    const std::string_view parent_ext = wbs(r, parent);
    out.push_back({wbs(r, id), parent_ext.empty() ? std::nullopt : std::optional(parent_ext), wbs(r, code),
                   wbs(r, name), xer_whole_number(wbs(r, seq))});
  }
}

Result<void> relationship_records(const Reader& pred, std::vector<RelationshipRecord>& out) {
  const int succ = pred.col("task_id"), before = pred.col("pred_task_id"), kind = pred.col("pred_type"),
            lag = pred.col("lag_hr_cnt");
  out.reserve(pred.table.size());
  for (std::size_t r = 0; r < pred.table.size(); ++r) {
    out.push_back({pred(r, before), pred(r, succ), pred(r, kind),
                   KV_TRY(stored_figure(pred(r, lag), "lag_h_s", "TASKPRED", r, "lag_hr_cnt"))});
  }
  return ok();
}

// Each activity's codes whose type and value the file names.
void code_records(const Reader& types, const Reader& values, const Reader& assigned, std::vector<CodeRecord>& out) {
  std::unordered_map<std::string_view, std::string_view> type_names;
  const int type_id = types.col("actv_code_type_id"), type_name = types.col("actv_code_type");
  for (std::size_t r = 0; r < types.table.size(); ++r) type_names[types(r, type_id)] = types(r, type_name);
  std::unordered_map<std::string_view, std::pair<std::string_view, std::string_view>> code_values;
  const int value_id = values.col("actv_code_id"), short_name = values.col("short_name"),
            value_name = values.col("actv_code_name");
  for (std::size_t r = 0; r < values.table.size(); ++r) {
    code_values[values(r, value_id)] = {values(r, short_name), values(r, value_name)};
  }
  const int a_task = assigned.col("task_id"), a_type = assigned.col("actv_code_type_id"),
            a_value = assigned.col("actv_code_id");
  out.reserve(assigned.table.size());
  for (std::size_t r = 0; r < assigned.table.size(); ++r) {
    auto type = type_names.find(assigned(r, a_type));
    auto value = code_values.find(assigned(r, a_value));
    if (type == type_names.end() || value == code_values.end()) continue;
    out.push_back({assigned(r, a_task), type->second, value->second.first, value->second.second});
  }
}

}  // namespace

std::optional<std::string> xer_date(std::string_view cell) {
  // date_day has checked that the first ten bytes are YYYY-MM-DD of a real
  // day, already zero-padded: they are the date's text as they stand.
  if (!date_day(cell)) return std::nullopt;
  return std::string(trim_unicode(cell).substr(0, 10));
}

Decimal xer_number(std::string_view cell) {
  auto value = parse_decimal(trim_unicode(cell));
  return value ? *value : Decimal(0);
}

std::int64_t xer_whole_number(std::string_view cell) {
  std::string_view text = cell;
  const bool plus = !text.empty() && text.front() == '+';
  if (plus) text.remove_prefix(1);
  const bool negative = !plus && !text.empty() && text.front() == '-';
  if (!all_digits(negative ? text.substr(1) : text)) return 0;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

std::string month_text(int month_index) {
  const int year = month_index / 12;
  if (month_index < 0 || year > 9999) return fmt::format("{:04}-{:02}", year, month_index % 12 + 1);
  std::string out(7, '-');
  put_digits(out.data(), unsigned(year), 4);
  put_digits(out.data() + 5, unsigned(month_index % 12 + 1), 2);
  return out;
}

Result<std::vector<MonthShare>> spread_cost_by_month(const Decimal& cost, sys_days start, sys_days end) {
  std::vector<MonthShare> out;
  KV_CHECK(spread_cost_into(cost, start, end, out));
  return out;
}

Result<void> spread_cost_into(const Decimal& cost, sys_days start, sys_days end, std::vector<MonthShare>& out) {
  const sys_days last = std::max(start, end);
  const Decimal total_days = Decimal((last - start).count() + 1);
  Decimal given;
  sys_days first = start;
  while (true) {
    const year_month_day ymd(first);
    const sys_days month_end = sys_days(ymd.year() / ymd.month() / std::chrono::last);
    const sys_days segment_end = std::min(month_end, last);
    if (segment_end == last) {
      auto rest = cost.checked_sub(given);
      if (!rest) return fail(scale_overflow_error(cost));
      out.push_back({month_index_of(first), *rest});
      return ok();
    }
    auto product = cost.checked_mul(Decimal((segment_end - first).count() + 1));
    auto share = product ? product->checked_div(total_days) : std::nullopt;
    if (!share) return fail(scale_overflow_error(cost));
    given = KV_TRY(add_checked(given, *share));
    out.push_back({month_index_of(first), *share});
    first = segment_end + days(1);
  }
}

Result<ScheduleRecords> build_schedule_records(const XerTables& tables) {
  ScheduleRecords out;
  const Reader project{tables.table("PROJECT")}, wbs{tables.table("PROJWBS")}, task{tables.table("TASK")},
      pred{tables.table("TASKPRED")}, types{tables.table("ACTVTYPE")}, values{tables.table("ACTVCODE")},
      assigned{tables.table("TASKACTV")}, rsrc{tables.table("TASKRSRC")}, calendar{tables.table("CALENDAR")};

  if (!project.table.empty()) {
    out.header.name = std::string(project(0, project.col("proj_short_name")));
    out.header.data_date = xer_date(project(0, project.col("last_recalc_date")));
  }

  std::unordered_map<std::string_view, Decimal> day_hours;
  {
    const int id = calendar.col("clndr_id"), hours = calendar.col("day_hr_cnt");
    for (std::size_t r = 0; r < calendar.table.size(); ++r) day_hours[calendar(r, id)] = xer_number(calendar(r, hours));
  }

  // The activities, their relationships, codes and WBS are worked out beside
  // the cost loading, each on a thread of its own; the first refusal is the
  // one met going through them in that order: cost loading, activities,
  // relationships, then the monthly cost.
  Ahead<Result<void>> activities = start_ahead([&] {
    return activity_records(task, day_hours, out.activities, out.header);
  });
  Ahead<Result<void>> relationships = start_ahead([&]() -> Result<void> {
    wbs_records(wbs, out.wbs);
    code_records(types, values, assigned, out.codes);
    return relationship_records(pred, out.relationships);
  });

  // Every task id of TASK and TASKRSRC gets a number; what is known of each
  // is kept by that number.
  const int t_id = task.col("task_id"), t_start = task.col("target_start_date"), t_end = task.col("target_end_date");
  TextIds task_ids(task.table.size() + rsrc.table.size() / 4);
  std::vector<std::uint32_t> task_row_ids(task.table.size());
  std::vector<TargetDates> targets;
  std::vector<char> has_target;
  targets.reserve(task.table.size());
  has_target.reserve(task.table.size());
  for (std::size_t r = 0; r < task.table.size(); ++r) {
    const std::uint32_t id = task_ids.add(task(r, t_id));
    if (id == targets.size()) {
      targets.emplace_back();
      has_target.push_back(0);
    }
    task_row_ids[r] = id;
    targets[id] = TargetDates{date_day(task(r, t_start)), date_day(task(r, t_end))};
    has_target[id] = 1;
  }

  // Cost loading: the cost of each task id that has one, and its months.
  std::vector<Decimal> activity_cost(task_ids.size());
  std::vector<char> has_cost(task_ids.size(), 0);
  std::vector<std::uint32_t> costed;  // task ids in order of their first cost
  struct MonthSum {
    std::uint32_t task;
    int month;
    Decimal amount;
  };
  std::vector<MonthSum> month_sums;  // by (task, month), in order of first share
  constexpr std::uint32_t kNoRank = UINT32_MAX;
  std::vector<std::uint32_t> monthly_rank;  // by task id: the order of its first month
  Result<void> costs = [&]() -> Result<void> {
    // Each assignment's own cost and months are read beside one another's;
    // the sums are then made in row order, where every refusal is met.
    const int id = rsrc.col("task_id");
    DenseIds<std::uint64_t, MixHash> month_ids(rsrc.table.size() * 2);
    std::uint32_t monthly_tasks = 0;
    Decimal running_total;
    // The next window is read while this one is summed, with the numbers
    // TASK gave (the sums number the other task ids as they meet them).
    const TextIds task_numbers = task_ids;
    const std::size_t rows = rsrc.table.size();
    const auto window = [&](std::size_t first) {
      return assignment_costs(rsrc, first, std::min(rows, first + kAssignmentWindow), task_numbers, targets,
                              has_target);
    };
    Ahead<AssignmentCosts> ahead;
    for (std::size_t first = 0; first < rows; first += kAssignmentWindow) {
      const AssignmentCosts own = first == 0 ? window(first) : ahead.get();
      if (first + kAssignmentWindow < rows) ahead = start_ahead([&window, next = first + kAssignmentWindow] { return window(next); });
      for (std::size_t k = 0; k < own.ranges.size(); ++k) {
        const AssignmentPart& part = own.parts[k];
        for (std::size_t r = first + own.ranges[k].from; r < first + own.ranges[k].to; ++r) {
          const AssignmentCost& row = own.rows[r - first];
          if (!row.cost) continue;
          const std::uint32_t n = row.task != TextIds::kNone ? row.task : task_ids.add(rsrc(r, id));
          if (n >= activity_cost.size()) {
            activity_cost.resize(n + 1);
            has_cost.resize(n + 1, 0);
          }
          if (!has_cost[n]) {
            has_cost[n] = 1;
            costed.push_back(n);
          }
          activity_cost[n] = KV_TRY(add_checked(activity_cost[n], *row.cost));
          running_total = KV_TRY(add_checked(running_total, *row.cost));
          // The activity's cost and the schedule's are stored as amounts.
          for (const Decimal* sum : {&activity_cost[n], &running_total}) {
            if (auto checked = check_figure(*sum, FigureKind::Amount, "Cost"); !checked) {
              return fail(at_cell("TASKRSRC", r, "target_cost", checked.error()));
            }
          }
          if (!row.dated) continue;
          if (row.refused) return fail(*part.refusal);
          std::vector<MonthShare> spread;
          if (row.spread_later) spread = KV_TRY(spread_cost_by_month(*row.cost, row.start, row.end));
          if (n >= monthly_rank.size()) monthly_rank.resize(task_ids.size(), kNoRank);
          if (monthly_rank[n] == kNoRank) monthly_rank[n] = monthly_tasks++;
          const MonthShare* shares = row.spread_later ? spread.data() : part.shares.data() + row.first_share;
          const std::size_t count = row.spread_later ? spread.size() : row.shares;
          for (const MonthShare& share : std::span(shares, count)) {
            const std::uint32_t m = month_ids.add(std::uint64_t(n) << 32 | std::uint32_t(share.month_index));
            if (m == month_sums.size()) month_sums.push_back({n, share.month_index, Decimal()});
            month_sums[m].amount = KV_TRY(add_checked(month_sums[m].amount, share.amount));
          }
        }
      }
    }
    Decimal total;
    for (const std::uint32_t n : costed) total = KV_TRY(add_checked(total, activity_cost[n]));
    out.header.cost = total.round_dp(2);
    out.header.cost_c = KV_TRY(store_c(total));
    return ok();
  }();

  // Monthly cost, each (activity, month) rounded once: activities in order of
  // their first costed assignment, each one's months in order.
  Result<void> months = [&]() -> Result<void> {
    if (!costs) return ok();
    std::sort(month_sums.begin(), month_sums.end(), [&](const MonthSum& x, const MonthSum& y) {
      const std::uint32_t rx = monthly_rank[x.task], ry = monthly_rank[y.task];
      return rx != ry ? rx < ry : x.month < y.month;
    });
    out.cost_months.reserve(month_sums.size());
    for (const MonthSum& m : month_sums) {
      out.cost_months.push_back({task_ids.key(m.task), month_text(m.month), KV_TRY(store_c(m.amount))});
    }
    return ok();
  }();
  const Result<void> activities_made = activities.get(), relationships_made = relationships.get();
  KV_CHECK(costs);
  KV_CHECK(activities_made);
  // An activity's cost has been held to the range of an amount, which its
  // stored cents always hold.
  for (std::size_t r = 0; r < out.activities.size(); ++r) {
    if (const std::uint32_t n = task_row_ids[r]; has_cost[n]) {
      out.activities[r].cost_c = KV_TRY(store_c(activity_cost[n]));
    }
  }
  KV_CHECK(relationships_made);
  KV_CHECK(months);
  return out;
}

}  // namespace kv
