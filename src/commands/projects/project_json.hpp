#pragma once
// The project records on the command interface, each described once
// beside its struct: their JSON forms and the decoders of their arguments.
#include <string_view>

#include "domain/projects/project_input.hpp"
#include "domain/valuation/terms.hpp"
#include "base/json.hpp"
#include "base/command.hpp"
#include "repo/projects/eps.hpp"
#include "repo/projects/project_members.hpp"
#include "repo/projects/projects.hpp"
#include "repo/valuation/terms.hpp"
#include "repo/record.hpp"

namespace kv {

// The audit form of a summary: the same keys in ascending byte order.
Json project_summary_json(const ProjectSummary& summary);

}  // namespace kv
