#pragma once
// Rate analyses and their lines in the workspace database.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/decimal.hpp"
#include "base/result.hpp"
#include "domain/pricing/records.hpp"
#include "repo/db.hpp"
#include "repo/record.hpp"

namespace kv::pricing {

inline constexpr std::string_view kAnalysisNotFound = "Rate analysis not found.";
inline constexpr std::string_view kLineNotFound = "Line not found.";

// The project of a live analysis; otherwise notFound "Rate analysis not found.".
Result<std::int32_t> analysis_project(Connection& conn, std::int32_t analysis_id);

// The project's live analyses by item sort, then version newest first; with
// `only`, just that analysis. The item's own deletion is not looked at.
Result<std::vector<AnalysisHeader>> load_analysis_headers(Connection& conn, std::int32_t project_id,
                                                          std::optional<std::int32_t> only = std::nullopt);

// The lines of one analysis by sort, then id.
Result<std::vector<AnalysisLineRow>> load_analysis_lines(Connection& conn, std::int32_t analysis_id);

// The lines of every live analysis of the project, by analysis, in one read.
Result<std::unordered_map<std::int32_t, std::vector<AnalysisLineRow>>> load_project_analysis_lines(
    Connection& conn, std::int32_t project_id);

Result<std::string> analysis_notes(Connection& conn, std::int32_t analysis_id);

// Inserts version next-for-the-item; with a source of the same project (live
// or deleted), its title, markup and lines come along. Answers the new id and version.
struct CreatedAnalysis {
  std::int32_t id = 0;
  std::int32_t version = 0;
};
Result<CreatedAnalysis> insert_analysis(Connection& conn, std::int32_t project_id, std::int32_t item_id,
                                        std::int32_t user_id, std::optional<std::int32_t> copy_from);
// Whether `copy_from` names an analysis of the project (deleted ones count).
Result<bool> analysis_of_project(Connection& conn, std::int32_t analysis_id, std::int32_t project_id);

Result<void> update_analysis(Connection& conn, std::int32_t id, std::string_view title, std::int64_t markup_pct_s,
                             std::string_view notes);
Result<void> soft_delete_analysis(Connection& conn, std::int32_t id);
Result<void> set_analysis_adopted(Connection& conn, std::int32_t id);

// The analysis a line belongs to; notFound "Line not found." without one.
Result<std::int32_t> line_analysis(Connection& conn, std::int32_t line_id);
// Updates the line (id set) or appends it after the analysis's last; answers the
// line id and stamps the analysis's updated_at.
Result<std::int32_t> save_line_row(Connection& conn, std::int32_t analysis_id, const AnalysisLineRow& line);
Result<void> delete_line_row(Connection& conn, std::int32_t line_id);

}  // namespace kv::pricing

