#pragma once
// The cost dashboard of one project, or of several side by side, at a cut-off:
// the builder behind get_dashboard, export_dashboard and the AI assistant's
// project context, so that all three see the same view. It only reads.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/command.hpp"
#include "base/result.hpp"
#include "repo/dashboard/view.hpp"

namespace kv::dash {

// invalid "Choose a project." for no id; invalid "The cut-off must be a date
// (YYYY-MM-DD)." for a cut-off that is given, not blank and not a date (none
// or blank: today). Each project needs read access to the dashboard and its
// figures' windows, as a member; the first failure ends the build.
Result<DashboardView> build_dashboard(Call& call, const std::vector<std::int32_t>& project_ids,
                                      std::optional<std::string> cutoff);

}  // namespace kv::dash
