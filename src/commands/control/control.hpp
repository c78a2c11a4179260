#pragma once
// The cost-control views as every consumer reads them (the windows, the
// reports, the dashboard): each takes a connection and the signed-in
// session; none checks access, which its callers' entries declare.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "auth/session.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "domain/control/cost_figures.hpp"
#include "repo/control/issues.hpp"
#include "repo/db.hpp"
#include "repo/record.hpp"

namespace kv {

// The CVR at the cut-off (absent or blank: today); it reads through `cvr`,
// `boq`, `payment_applications` and `projects`. Value from the latest certified or paid application up to the
// cut-off, applied from the latest one; at most two application details are read.
Result<control::CvrView> load_cvr(Connection& conn, const Session& session, std::int32_t project_id,
                                  const std::optional<std::string>& cutoff);
// The same from the reads one build shares (their project and session).
class ProjectReads;
Result<control::CvrView> load_cvr(ProjectReads& reads, const std::optional<std::string>& cutoff);

// The cost report by "bill" or "category": the cut-off, the commitments, then
// the grouping ("Group the cost report by bill or by cost category."); by
// bill it reads the BOQ too.
Result<control::CostReportView> load_cost_report(Connection& conn, const Session& session, std::int32_t project_id,
                                                 const std::optional<std::string>& cutoff, const std::string& group);

// The project's issues in register order (the `thresholds` window's).
Result<std::vector<control::IssueRow>> list_issue_rows(Connection& conn, const Session& session,
                                                       std::int32_t project_id);

// The rows and the Total row; a row of no bill has no bill id.
template <>
struct Describe<control::CvrRow> {
  using T = control::CvrRow;
  static constexpr std::string_view path = "repo::control::CvrRow";
  static constexpr auto fields = std::tuple{Field{"billId", &T::bill_id},
                                            Field{"label", &T::label},
                                            Field{"applied", &T::applied},
                                            Field{"value", &T::value},
                                            Field{"cost", &T::cost},
                                            Field{"margin", &T::margin},
                                            Field{"marginPct", &T::margin_pct},
                                            Field{"budget", &T::budget},
                                            Field{"finalValue", &T::final_value},
                                            Field{"costToComplete", &T::cost_to_complete},
                                            Field{"forecastCost", &T::forecast_cost},
                                            Field{"forecastMargin", &T::forecast_margin},
                                            Field{"forecastMarginPct", &T::forecast_margin_pct}};
};
template <>
struct Describe<control::CvrView> {
  using T = control::CvrView;
  static constexpr std::string_view path = "repo::control::CvrView";
  static constexpr auto fields = std::tuple{
      Field{"cutoff", &T::cutoff},
      Field{"valueSource", &T::value_source,
            {.doc = " The certificate the value comes from (\"IPC 3, cut-off 2026-03-31\")."}},
      Field{"rows", &T::rows},
      Field{"total", &T::total}};
};
template <>
struct Describe<control::CostRow> {
  using T = control::CostRow;
  static constexpr std::string_view path = "repo::control::CostRow";
  static constexpr auto fields = std::tuple{Field{"label", &T::label},       Field{"budget", &T::budget},
                                            Field{"committed", &T::committed}, Field{"actual", &T::actual},
                                            Field{"forecast", &T::forecast}, Field{"variance", &T::variance},
                                            Field{"spentPct", &T::spent_pct}};
};
template <>
struct Describe<control::CostReportView> {
  using T = control::CostReportView;
  static constexpr std::string_view path = "repo::control::CostReportView";
  static constexpr auto fields = std::tuple{Field{"cutoff", &T::cutoff}, Field{"group", &T::group},
                                            Field{"rows", &T::rows}, Field{"total", &T::total}};
};

}  // namespace kv
