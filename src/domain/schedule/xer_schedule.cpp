#include "domain/schedule/xer_schedule.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <unordered_map>

#include <fmt/format.h>

#include "base/utf8_text.hpp"

namespace kv {

namespace {

using namespace std::chrono;

bool digits(std::string_view text) {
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
  if (text[4] != '-' || text[7] != '-' || !digits(text.substr(0, 4)) || !digits(text.substr(5, 2)) ||
      !digits(text.substr(8, 2))) {
    return std::nullopt;
  }
  const year_month_day day{year{number_of(text.substr(0, 4))}, month{unsigned(number_of(text.substr(5, 2)))},
                           std::chrono::day{unsigned(number_of(text.substr(8, 2)))}};
  if (!day.ok()) return std::nullopt;
  return sys_days(day);
}

std::string day_text(sys_days day) {
  const year_month_day ymd(day);
  return fmt::format("{:04}-{:02}-{:02}", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
}

int month_index_of(sys_days day) {
  const year_month_day ymd(day);
  return int(ymd.year()) * 12 + int(unsigned(ymd.month())) - 1;
}

Result<Decimal> add(const Decimal& a, const Decimal& b) {
  auto sum = a.checked_add(b);
  if (!sum) return fail(scale_overflow_error(a));
  return *sum;
}

Result<std::int64_t> store_s_of(std::string_view cell) { return store_s(xer_number(cell)); }

// Column lookup by name once per table.
struct Reader {
  const XerTable& table;
  std::string_view operator()(std::size_t row, int column) const { return table.cell(row, column); }
  int col(std::string_view name) const { return table.column(name); }
};

struct TargetDates {
  std::optional<sys_days> start, end;
};

}  // namespace

std::optional<std::string> xer_date(std::string_view cell) {
  auto day = date_day(cell);
  if (!day) return std::nullopt;
  return day_text(*day);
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
  if (!digits(negative ? text.substr(1) : text)) return 0;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

std::string month_text(int month_index) { return fmt::format("{:04}-{:02}", month_index / 12, month_index % 12 + 1); }

Result<std::vector<MonthShare>> spread_cost_by_month(const Decimal& cost, sys_days start, sys_days end) {
  const sys_days last = std::max(start, end);
  const Decimal total_days = Decimal((last - start).count() + 1);
  std::vector<MonthShare> out;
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
      return out;
    }
    auto product = cost.checked_mul(Decimal((segment_end - first).count() + 1));
    auto share = product ? product->checked_div(total_days) : std::nullopt;
    if (!share) return fail(scale_overflow_error(cost));
    given = KV_TRY(add(given, *share));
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

  const int t_id = task.col("task_id"), t_start = task.col("target_start_date"), t_end = task.col("target_end_date");
  std::unordered_map<std::string_view, TargetDates> targets;
  targets.reserve(task.table.size());
  for (std::size_t r = 0; r < task.table.size(); ++r) {
    targets[task(r, t_id)] = TargetDates{date_day(task(r, t_start)), date_day(task(r, t_end))};
  }

  // Cost loading.
  std::unordered_map<std::string_view, Decimal> activity_cost;
  std::unordered_map<std::string_view, std::map<int, Decimal>> monthly;
  {
    const int id = rsrc.col("task_id"), cost_col = rsrc.col("target_cost"), start_col = rsrc.col("target_start_date"),
              end_col = rsrc.col("target_end_date");
    for (std::size_t r = 0; r < rsrc.table.size(); ++r) {
      auto cost = parse_decimal(trim_unicode(rsrc(r, cost_col)));
      if (!cost || cost->is_zero()) continue;
      const std::string_view task_id = rsrc(r, id);
      activity_cost[task_id] = KV_TRY(add(activity_cost[task_id], *cost));
      const auto own = targets.find(task_id);
      std::optional<sys_days> start = date_day(rsrc(r, start_col)), end = date_day(rsrc(r, end_col));
      if (!start && own != targets.end()) start = own->second.start;
      if (!end && own != targets.end()) end = own->second.end;
      if (!start) continue;
      const sys_days last = std::max(*start, end.value_or(*start));
      if (month_index_of(last) - month_index_of(*start) + 1 > kMaxSpreadMonths) {
        return fail(CommandError::invalid(
            fmt::format("The cost of activity {} is spread over more than {} months.", task_id, kMaxSpreadMonths)));
      }
      std::map<int, Decimal>& months = monthly[task_id];
      const std::vector<MonthShare> spread = KV_TRY(spread_cost_by_month(*cost, *start, end.value_or(*start)));
      for (const MonthShare& share : spread) {
        months[share.month_index] = KV_TRY(add(months[share.month_index], share.amount));
      }
    }
  }

  Decimal total;
  for (const auto& [id, cost] : activity_cost) total = KV_TRY(add(total, cost));
  out.header.cost = total.round_dp(2);
  out.header.cost_c = KV_TRY(store_c(total));

  // WBS.
  {
    const int id = wbs.col("wbs_id"), parent = wbs.col("parent_wbs_id"), code = wbs.col("wbs_short_name"),
              name = wbs.col("wbs_name"), seq = wbs.col("seq_num");
    out.wbs.reserve(wbs.table.size());
    for (std::size_t r = 0; r < wbs.table.size(); ++r) {
      const std::string_view parent_ext = wbs(r, parent);
      out.wbs.push_back({wbs(r, id), parent_ext.empty() ? std::nullopt : std::optional(parent_ext), wbs(r, code),
                         wbs(r, name), xer_whole_number(wbs(r, seq))});
    }
  }

  // Activities.
  {
    const int wbs_id = task.col("wbs_id"), clndr = task.col("clndr_id"), code = task.col("task_code"),
              name = task.col("task_name"), kind = task.col("task_type"), status = task.col("status_code"),
              pct = task.col("phys_complete_pct"), total_float = task.col("total_float_hr_cnt"),
              planned = task.col("target_drtn_hr_cnt"), remaining = task.col("remain_drtn_hr_cnt"),
              act_start = task.col("act_start_date"), act_end = task.col("act_end_date"),
              early_start = task.col("early_start_date"), early_end = task.col("early_end_date"),
              constraint_type = task.col("cstr_type");
    out.activities.reserve(task.table.size());
    for (std::size_t r = 0; r < task.table.size(); ++r) {
      ActivityRecord a;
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
      a.planned_h_s = KV_TRY(store_s_of(task(r, planned)));
      a.remaining_h_s = KV_TRY(store_s_of(task(r, remaining)));
      if (!trim_unicode(task(r, total_float)).empty()) a.float_h_s = KV_TRY(store_s_of(task(r, total_float)));
      a.pct_complete_s = KV_TRY(store_s_of(task(r, pct)));
      if (auto cost = activity_cost.find(a.ext_id); cost != activity_cost.end()) {
        a.cost_c = KV_TRY(store_c(cost->second));
      }
      if (auto hours = day_hours.find(task(r, clndr)); hours != day_hours.end() && !hours->second.is_zero()) {
        a.day_hours_s = KV_TRY(store_s(hours->second));
      }
      for (const auto& date : {a.planned_start, a.actual_start}) {
        if (date && (!out.header.start || *date < *out.header.start)) out.header.start = date;
      }
      for (const auto& date : {a.early_finish, a.planned_finish}) {
        if (date && (!out.header.finish || *date > *out.header.finish)) out.header.finish = date;
      }
      out.activities.push_back(std::move(a));
    }
    out.header.activities = static_cast<std::int64_t>(task.table.size());
  }

  // Relationships.
  {
    const int succ = pred.col("task_id"), before = pred.col("pred_task_id"), kind = pred.col("pred_type"),
              lag = pred.col("lag_hr_cnt");
    out.relationships.reserve(pred.table.size());
    for (std::size_t r = 0; r < pred.table.size(); ++r) {
      out.relationships.push_back({pred(r, before), pred(r, succ), pred(r, kind), KV_TRY(store_s_of(pred(r, lag)))});
    }
  }

  // Activity codes.
  {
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
    for (std::size_t r = 0; r < assigned.table.size(); ++r) {
      auto type = type_names.find(assigned(r, a_type));
      auto value = code_values.find(assigned(r, a_value));
      if (type == type_names.end() || value == code_values.end()) continue;
      out.codes.push_back({assigned(r, a_task), type->second, value->second.first, value->second.second});
    }
  }

  // Monthly cost, each (activity, month) rounded once.
  for (const auto& [task_id, months] : monthly) {
    for (const auto& [month, amount] : months) {
      out.cost_months.push_back({task_id, month_text(month), KV_TRY(store_c(amount))});
    }
  }
  return out;
}

}  // namespace kv
