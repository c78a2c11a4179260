#pragma once
// Project files (.kvx) as services of other families: the dump of a project
// the caller may read, its import as a new project, and the merge of a dump
// into an existing project. Each takes the call of the command that runs it.
#include <cstdint>
#include <functional>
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

// The dump merged into the project (its entry writes `projects`): worked
// out on a read transaction (repo/write_plan.hpp), outside the write lock,
// then written in one short transaction with the version guard and the
// "merge_kvx" audit row, so a change sent meanwhile waits only for that. The
// write first checks that what the plan read is as it was: a change of the
// project meanwhile is the version refusal; a change of what else it read
// (the shared rows, the project's exchanges, a table's next rowid) works the
// plan out again, at most three times, then the version refusal. A merge
// the plan cannot work out (it reads rows its own writes change) runs as
// merge_project_file_in_one. A stale version is the conflict error and
// nothing is merged; any failure leaves every table as it was.
Result<kvx::MergeReport> merge_project_file(Call& call, const kvx::ProjectDump& dump, std::int32_t project_id,
                                            std::int32_t version, const std::set<std::string>& forced);

// The same merge read and written in one transaction, holding the write
// lock throughout.
Result<kvx::MergeReport> merge_project_file_in_one(Call& call, const kvx::ProjectDump& dump, std::int32_t project_id,
                                                   std::int32_t version, const std::set<std::string>& forced);

// For tests: where a merge stands. `Planned`: worked out, nothing written,
// no lock held; `Applied`: every row written, the transaction not yet
// committed. A failure answered ends the merge there, nothing written.
enum class MergeStage { Planned, Applied };
void set_merge_test_hook(std::function<Result<void>(MergeStage)> hook);

}  // namespace kv
