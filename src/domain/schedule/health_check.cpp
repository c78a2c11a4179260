/*
 * Counts schedule defects in one pass over the activities and one over the relationships, then
 * turns the counts into check results in a fixed order. The sets of open activities and linked ids
 * are built first, because both passes look ids up in them. The activity pass also picks the
 * unfinished activity with the latest early finish, on which the critical path test and CPLI rest.
 * Ids are held as views into the caller's strings, so the inputs must not change during the call.
 */
#include "domain/schedule/health_check.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

namespace kv {

namespace {

constexpr std::string_view kComplete = "TK_Complete";
// Activities of these kinds are left out of the open and planned-to-finish counts, but still take
// part in the invalid-date check and in the choice of the finishing activity.
constexpr std::array<std::string_view, 4> kNotWork = {"TT_Mile", "TT_FinMile", "TT_LOE", "TT_WBS"};
constexpr std::array<std::string_view, 6> kHardConstraints = {"CS_MSO",      "CS_MEO",     "CS_MANDSTART",
                                                              "CS_MANDFIN", "CS_MSOA",    "CS_MEOA"};
const Decimal kLongDays(44);
// The parts 95 and 2 make 0.95, the limit printed with both indices.
const Decimal kIndexTarget = *Decimal::from_parts(95, 2);

bool is_work(const HealthActivity& a) {
  return std::find(kNotWork.begin(), kNotWork.end(), a.kind) == kNotWork.end();
}
bool is_open(const HealthActivity& a) { return a.status != kComplete && is_work(a); }

Decimal days_of(const Decimal& hours, const Decimal& day_hours) {
  // A day length of zero counts as 8 hours, which also avoids a division by zero: 360 hours are
  // then 45 days, over the 44-day limit.
  return hours / (day_hours.is_zero() ? Decimal(8) : day_hours);
}

void push_percent_check(std::vector<CheckResult>& out, std::string_view key, std::string_view name,
                        std::uint64_t count, std::uint64_t base, std::optional<int> limit,
                        std::string_view threshold) {
  CheckResult r{key, name, threshold, count, base, Decimal(0), false};
  // With a base of 0 the value stays 0, so a check with a percentage limit passes when there is
  // nothing to measure.
  if (base > 0) {
    r.value = (Decimal(static_cast<std::int64_t>(count)) * Decimal(100))
                  .checked_div(Decimal(static_cast<std::int64_t>(base)), 2)
                  .value_or(Decimal(0));
  }
  // With a limit the rounded percentage decides: 1 of 20 is 5.00 and passes a limit of 5. Without
  // one the count decides, so 1 of 100000 fails although its value rounds to 0.00.
  r.pass = limit ? r.value <= Decimal(*limit) : count == 0;
  out.push_back(r);
}

bool index_passes(const Decimal& value) { return value > Decimal(0) && value >= kIndexTarget; }

}  // namespace

std::vector<CheckResult> schedule_health_tests(const std::vector<HealthActivity>& activities,
                                               const std::vector<HealthRelationship>& relationships,
                                               std::chrono::sys_days d) {
  std::unordered_set<std::string_view> open, successors, predecessors;
  for (const HealthActivity& a : activities) {
    if (is_open(a)) open.insert(a.ext_id);
  }
  for (const HealthRelationship& r : relationships) {
    // An id in successors has a predecessor, and an id in predecessors has a successor; an open
    // activity needs to be in both to pass the logic check.
    successors.insert(r.succ_ext);
    predecessors.insert(r.pred_ext);
  }

  std::uint64_t open_count = 0, logic = 0, constraints = 0, high_float = 0, negative_float = 0, high_duration = 0,
                without_cost = 0, invalid = 0, planned_to_finish = 0, missed = 0, finished = 0;
  const HealthActivity* finishing = nullptr;
  for (const HealthActivity& a : activities) {
    // Actual dates after the data date are invalid, as are early dates before it on work still to
    // be done; a date on the data date itself is accepted. Several bad dates on one activity count
    // once.
    const bool bad_date = (a.actual_start && *a.actual_start > d) || (a.actual_finish && *a.actual_finish > d) ||
                          (a.status != kComplete && a.early_finish && *a.early_finish < d) ||
                          (a.status == "TK_NotStart" && a.early_start && *a.early_start < d);
    if (bad_date) ++invalid;
    if (a.status != kComplete) {
      // An empty early finish orders before any date, so an activity without one never displaces
      // one that has a date. Negating "less than" lets a later equal replace the earlier pick.
      if (!finishing || !(a.early_finish < finishing->early_finish)) finishing = &a;
    }
    // Must come before the is_open filter, since completed work counts here too.
    if (is_work(a) && a.planned_finish && *a.planned_finish <= d) {
      ++planned_to_finish;
      if (a.actual_finish) ++finished;
      // Late finishes count as both finished and missed: of three due, one on time, one late and
      // one unfinished give finished 2 and missed 2.
      if (!a.actual_finish || *a.actual_finish > *a.planned_finish) ++missed;
    }
    if (!is_open(a)) continue;
    ++open_count;
    if (!successors.contains(a.ext_id) || !predecessors.contains(a.ext_id)) ++logic;
    if (std::find(kHardConstraints.begin(), kHardConstraints.end(), a.constraint_type) != kHardConstraints.end()) {
      ++constraints;
    }
    if (a.float_hours && days_of(*a.float_hours, a.day_hours) > kLongDays) ++high_float;
    if (a.float_hours && a.float_hours->is_negative()) ++negative_float;
    if (days_of(a.planned_hours, a.day_hours) > kLongDays) ++high_duration;
    if (!a.has_cost) ++without_cost;
  }

  std::uint64_t linked = 0, leads = 0, lags = 0, other_types = 0;
  for (const HealthRelationship& r : relationships) {
    // One open end is enough; links between two activities that are not open stay out of the base
    // as well.
    if (!open.contains(r.succ_ext) && !open.contains(r.pred_ext)) continue;
    ++linked;
    if (r.lag_hours.is_negative()) ++leads;
    if (r.lag_hours > Decimal(0)) ++lags;
    if (r.kind != "PR_FS") ++other_types;
  }

  std::vector<CheckResult> out;
  out.reserve(14);
  push_percent_check(out, "logic", "Logic (missing predecessors or successors)", logic, open_count, 5, "≤ 5 %");
  push_percent_check(out, "leads", "Leads (negative lags)", leads, linked, std::nullopt, "0");
  push_percent_check(out, "lags", "Lags", lags, linked, 5, "≤ 5 %");
  push_percent_check(out, "types", "Relationship types (finish-to-start)", other_types, linked, 10, "FS ≥ 90 %");
  push_percent_check(out, "constraints", "Hard constraints", constraints, open_count, 5, "≤ 5 %");
  push_percent_check(out, "high_float", "High float (> 44 days)", high_float, open_count, 5, "≤ 5 %");
  push_percent_check(out, "negative_float", "Negative float", negative_float, open_count, std::nullopt, "0");
  push_percent_check(out, "high_duration", "High duration (> 44 days)", high_duration, open_count, 5, "≤ 5 %");
  push_percent_check(out, "invalid_dates", "Invalid dates", invalid, activities.size(), std::nullopt, "0");
  push_percent_check(out, "resources", "Resources / cost loading (activities without)", without_cost, open_count,
                     std::nullopt, "info");
  // Informational check: the result just pushed is made to pass whatever its count, so this line
  // must directly follow that push.
  out.back().pass = true;
  push_percent_check(out, "missed", "Missed tasks", missed, planned_to_finish, 5, "≤ 5 %");

  bool critical = finishing && finishing->float_hours && *finishing->float_hours <= Decimal(0);
  // The finishing activity needs zero or negative float, and no other unfinished activity may have
  // less. Without a finishing activity or its float the test fails.
  if (critical) {
    for (const HealthActivity& a : activities) {
      if (a.status != kComplete && a.float_hours && *a.float_hours < *finishing->float_hours) critical = false;
    }
  }
  out.push_back({"critical_path", "Critical path test", "finish is critical", critical ? 0u : 1u, 1,
                 Decimal(critical ? 1 : 0), critical});

  Decimal cpli(1);
  if (finishing) {
    // Without an early finish the end falls on the data date, nothing remains and CPLI keeps its
    // starting value of 1.
    const std::chrono::sys_days end = finishing->early_finish.value_or(d);
    const auto remaining = std::max<std::int64_t>((end - d).count(), 0);
    if (remaining > 0) {
      const Decimal r(remaining);
      const Decimal f = finishing->float_hours ? days_of(*finishing->float_hours, finishing->day_hours) : Decimal(0);
      // With 100 days remaining, a float of −5 days gives 0.95 and passes, while −10 gives 0.90
      // and fails.
      cpli = (r + f).checked_div(r, 2).value_or(Decimal(0));
    }
  }
  out.push_back({"cpli", "Critical path length index (CPLI)", "≥ 0.95", 0, 0, cpli, index_passes(cpli)});

  // With nothing planned to finish yet the index stays 1 and passes.
  Decimal bei(1);
  if (planned_to_finish > 0) {
    bei = Decimal(static_cast<std::int64_t>(finished))
              .checked_div(Decimal(static_cast<std::int64_t>(planned_to_finish)), 2)
              .value_or(Decimal(0));
  }
  out.push_back({"bei", "Baseline execution index (BEI)", "≥ 0.95", finished, planned_to_finish, bei,
                 index_passes(bei)});
  return out;
}

}  // namespace kv
