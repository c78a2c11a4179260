#pragma once
// The services of rate analyses and the tender that other families call
// (reports, the demo projects, adoption); their callers' entries declare the
// windows they read.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "auth/session.hpp"
#include "base/command.hpp"
#include "repo/boq/figure_cache.hpp"
#include "repo/db.hpp"
#include "base/result.hpp"
#include "domain/pricing/records.hpp"

namespace kv::pricing {

// One analysis of the list: its header and the rate it builds up (2 places).
struct AnalysisRow {
  AnalysisHeader header;
  Decimal rate;
};

struct AnalysisDetail {
  AnalysisRow row;
  std::string notes;
  std::vector<AnalysisLineRow> lines;
  AnalysisTotals totals;
};

// The project's live analyses costed.
Result<std::vector<AnalysisRow>> list_rate_analysis_rows(Call& call, std::int32_t project_id);
Result<std::vector<AnalysisRow>> list_rate_analysis_rows(Connection& conn, const Session& session,
                                                         std::int32_t project_id);
// "Rate analysis not found.", else the analysis in full.
Result<AnalysisDetail> load_rate_analysis_detail(Call& call, std::int32_t analysis_id);

// The typed line of a form, before its numbers are read.
struct AnalysisLineInput {
  std::optional<std::int32_t> id;
  std::string kind;
  std::string description;
  std::string unit;
  std::string qty;
  std::string rate;
  std::optional<std::string> productivity;
  std::optional<std::string> waste_pct;
};

// new_rate_analysis and save_rate_analysis_line after the session gate.
Result<std::int32_t> create_rate_analysis(Call& call, std::int32_t project_id, std::int32_t version,
                                          std::int32_t item_id, std::optional<std::int32_t> copy_from);
Result<std::int32_t> save_analysis_line(Call& call, std::int32_t analysis_id, std::int32_t version,
                                        const AnalysisLineInput& line);

// The cascade over the live bills (its callers read `tender` and `boq`).
Result<TenderView> load_tender_view(Call& call, std::int32_t project_id);
// The same for a caller holding its own connection and session (a report
// job); `cache` may be null.
Result<TenderView> load_tender_view(Connection& conn, const Session& session, std::int32_t project_id,
                                    boq::BoqFigureCache* cache);

}  // namespace kv::pricing
