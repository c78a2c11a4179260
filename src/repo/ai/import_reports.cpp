/*
 * Turns import findings into JSON, stores whole reports as text and fetches a project's newest
 * one. The report text is not parsed again when it is read back.
 */
#include "repo/ai/import_reports.hpp"

#include "base/clock.hpp"
#include "repo/sql.hpp"

namespace kv {

namespace {

constexpr std::string_view kInsertReport =
    "INSERT INTO import_reports (project_id, kind, report, created_at, created_by) VALUES (?1, ?2, ?3, ?4, ?5)";
// Ordering by id does not depend on the clock, unlike created_at. The columns follow the order of
// StoredReport's described fields.
constexpr std::string_view kLatestReport =
    "SELECT kind, created_at, report FROM import_reports WHERE project_id = ?1 ORDER BY id DESC LIMIT 1";

}  // namespace

Json serialize_findings(const std::vector<boq::ImportFinding>& findings) {
  Json out = Json::array();
  for (const boq::ImportFinding& f : findings) {
    out.push_back(Json{{"severity", f.severity}, {"area", f.area}, {"text", f.text}, {"fix", f.fix}});
  }
  return out;
}

Result<void> save_import_report(Connection& conn, std::int32_t user_id, std::int32_t project_id,
                                std::string_view kind, const Json& report) {
  // The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler would
  // throw; -1 means no line breaks or indentation.
  return execute(conn, kInsertReport, project_id, kind, report.dump(-1, ' ', false, Json::error_handler_t::replace), now_rfc3339(), user_id);
}

Result<std::optional<StoredReport>> latest_import_report(Connection& conn, std::int32_t project_id) {
  Statement stmt = KV_TRY(bound(conn, kLatestReport, project_id));
  // A project without reports is a success with an empty optional, not an error.
  if (!KV_TRY(next_row(stmt))) return std::optional<StoredReport>();
  return std::optional<StoredReport>(read_row<StoredReport>(stmt));
}

}  // namespace kv
