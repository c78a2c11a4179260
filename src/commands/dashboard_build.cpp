/*
 * Checks a dashboard request and returns a view that holds the project ids and the cut-off as
 * text. The list must not be empty, and every project must pass the read check first.
 */
#include "commands/dashboard_build.hpp"

#include "auth/gate.hpp"
#include "base/utf8_text.hpp"
#include "domain/calendar_date.hpp"
#include "base/local_date.hpp"

namespace kv::dash {

Result<DashboardView> build_dashboard(Call& call, const std::vector<std::int32_t>& project_ids,
                                      std::optional<std::string> cutoff) {
  if (project_ids.empty()) return fail(CommandError::invalid("Choose a project."));
  std::chrono::sys_days day = local_calendar_day();
  // A missing or blank cut-off keeps today's local day; other text must read as a date.
  if (cutoff && !trim_unicode(*cutoff).empty()) {
    auto read = read_calendar_date(trim_unicode(*cutoff));
    if (!read) return fail(CommandError::invalid("The cut-off must be a date (YYYY-MM-DD)."));
    day = *read;
  }
  for (std::int32_t id : project_ids) KV_CHECK(require_project_access(*call.gate, "dashboard", Level::Read, id));
  DashboardView view;
  view.project_ids = project_ids;
  view.cutoff = calendar_date_text(day);
  return view;
}

}  // namespace kv::dash
