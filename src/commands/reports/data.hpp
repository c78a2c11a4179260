#pragma once
// The one builder of every catalogue report, by its row: the preview
// command, the export job and the project backup all call it. It only reads.
#include "repo/record.hpp"
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "auth/session.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "commands/reports/catalogue.hpp"
#include "domain/reports/report_doc.hpp"
#include "repo/boq/figure_cache.hpp"
#include "repo/db.hpp"

namespace kv {

// Builds the report `key` of the project for the session's user, in this order:
// the key ("Unknown report.", compared byte for byte), the project row ("Not
// found."), then the sources. Checks no access: the caller's entry declares
// the report's window and its reads (report_window, report_reads). The document is dated today (local); with
// lang "ar" a report that has an Arabic edition comes translated with lang
// "ar", every other one in English. A periodId of another project is "Payment
// application not found.". `boq_cache` may be null.
Result<ReportDoc> build_report_data(Connection& conn, const Session& session, std::int32_t project_id,
                                    std::string_view key, const ReportParams& params,
                                    boq::BoqFigureCache* boq_cache = nullptr);

}  // namespace kv
