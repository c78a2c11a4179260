#pragma once
// The import reports of a project: one stored JSON report per documents run or
// take-over import, written once and read back newest first.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "domain/boq/import.hpp"
#include "repo/db.hpp"
#include "repo/record.hpp"

namespace kv {

// One stored report as the screens read it: its kind ("documents" or
// "takeover"), when it was stored, and the report text as stored, not parsed.
struct StoredReport {
  std::string kind;
  std::string created_at;
  std::string json;
};

template <>
struct Describe<StoredReport> {
  using T = StoredReport;
  static constexpr std::string_view path = "repo::documents::StoredReport";
  static constexpr auto fields =
      std::tuple{Field{"kind", &T::kind}, Field{"createdAt", &T::created_at},
                 Field{"json", &T::json, {.doc = " The report as JSON (a DocsReport or a TakeoverSummary)."}}};
};

// The findings as the reports hold them: an array of {severity, area, text, fix}.
Json serialize_findings(const std::vector<boq::ImportFinding>& findings);

// Adds a report row (compact JSON, now, the user); checks no access itself.
// A database failure is map_db_error's error.
Result<void> save_import_report(Connection& conn, std::int32_t user_id, std::int32_t project_id,
                                std::string_view kind, const Json& report);

// The project's newest report of either kind (highest id); none without one.
Result<std::optional<StoredReport>> latest_import_report(Connection& conn, std::int32_t project_id);

}  // namespace kv
