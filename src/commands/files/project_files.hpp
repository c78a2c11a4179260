#pragma once
// Project files (.kvx) as services of other families: the dump of a project
// the caller may read, its import as a new project, and the merge of a dump
// into an existing project. Each takes the call of the command that runs it.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "base/command.hpp"
#include "base/result.hpp"
#include "repo/files/project_dump.hpp"
#include "repo/files/row_copy.hpp"

namespace kv {

// The whole project (its callers read `projects`): the rows;
// "Project not found." when there is no such row.
Result<kvx::ProjectDump> dump_project(Call& call, std::int32_t project_id);

// A new project from the dump (its entry writes `projects`): in short
// transactions the project, its rows, and in the last, which shows it, the
// owner and the "import_kvx" audit row (kvx::import_new_project_in_parts).
// Nothing stays on any failure.
Result<kvx::MergeReport> import_project_file(Call& call, const kvx::ProjectDump& dump, std::int32_t eps_node_id,
                                             std::string_view code, std::string_view name);

// The dump merged into the project (its entry writes `projects`): in one
// transaction the version guard, the rows and the "merge_kvx" audit row. A
// stale version is the conflict error and nothing is merged.
Result<kvx::MergeReport> merge_project_file(Call& call, const kvx::ProjectDump& dump, std::int32_t project_id,
                                            std::int32_t version, const std::set<std::string>& forced);

}  // namespace kv
