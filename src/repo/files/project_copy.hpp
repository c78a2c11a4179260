#pragma once
// A project dump written into the workspace: as a new project (from a file
// or a copy inside this workspace) or merged into an existing one. Each runs
// inside the caller's open transaction, and the caller commits, but those
// made in parts, which make their own.
#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "base/result.hpp"
#include "repo/db.hpp"
#include "repo/files/project_dump.hpp"
#include "repo/files/row_copy.hpp"
#include "repo/files/write_parts.hpp"

namespace kv::kvx {

inline constexpr std::string_view kGiveCodeAndName = "Give the project a code and a name.";
inline constexpr std::string_view kCodeAlreadyUsed = "That project code is already used.";
inline constexpr std::string_view kFileHasNoProject = "The file has no project.";
// The currency of a file project that names none: a new workspace's default.
inline constexpr std::string_view kDefaultCurrency = "SAR";

// Gives a dump of the project that is to go out as a file its exchange: a
// new id in the manifest ("exchange"), beside the ids of the exchanges the
// project holds, newest first ("exchanges"), and records the digests of its
// rows without a time of their own under it. A merge of a file that
// descends from an exchange the project holds tells by them which side
// changed such rows. Needs an open transaction.
Result<void> stamp_exchange(Connection& conn, std::int64_t project_id, ProjectDump& dump);

// Creates a new project from the dump in the EPS node with the code and name
// (trimmed; blank: "Give the project a code and a name."; a live project's
// code: "That project code is already used."), copies every table of the dump,
// sets the contract baseline, makes `user_id` its owner and writes the
// "import_kvx" audit row. Needs an open transaction; defers foreign keys in it.
Result<MergeReport> import_as_new_project(Connection& conn, std::int32_t user_id, const ProjectDump& dump,
                                          std::int64_t eps_node_id, std::string_view code, std::string_view name);

// The mark of a project an import is still writing (its `deleted_at`): like
// a deleted project, it is in no list and no read of live projects finds it.
inline constexpr std::string_view kImportingMark = "importing";

// The same import made in parts of about `rows_per_part` rows, each its own
// short transaction (write_parts.hpp), with the certificates it brings
// frozen (freeze_issued.hpp): the project is written marked as importing and
// shown (the mark taken off) in its last part, with its owner and audit row,
// so it is there whole or not at all. Runs outside any transaction. On any
// failure, the code taken meanwhile ("That project code is already used.")
// among them, the rows of the parts already committed are removed with the
// project, and nothing of it stays.
Result<MergeReport> import_new_project_in_parts(Connection& conn, std::int32_t user_id, const ProjectDump& dump,
                                                std::int64_t eps_node_id, std::string_view code,
                                                std::string_view name,
                                                std::int64_t rows_per_part = WriteParts::kRowsPerPart);

// Removes, in one transaction, every project marked as importing with all its
// rows: what an import stopped between its parts (the process killed) left.
// Answers how many. Runs outside any transaction, when the workspace opens,
// before any import can be under way.
Result<std::int32_t> remove_unfinished_imports(Connection& conn);

// The project `source_id` of this workspace copied as a new project: the same
// rows, references and audit row as import_as_new_project writes from its dump
// (`exported_by` naming the dump's author), with the child tables that allow
// it written from their own rows. Needs an open transaction.
Result<MergeReport> copy_as_new_project(Connection& conn, std::int32_t user_id, std::int64_t source_id,
                                        std::string_view exported_by, std::int64_t eps_node_id, std::string_view code,
                                        std::string_view name);

// The same copy made in parts of about `rows_per_part` rows, as
// import_new_project_in_parts makes an import: the source is read at one
// moment outside the write lock (what is changed in it meanwhile does not
// reach the copy), the copy written marked as importing and shown in its last
// part with its owner and "import_kvx" audit row, then whatever `last_part`
// writes there (its id given). Runs outside any transaction; on any failure
// nothing of it stays.
Result<MergeReport> copy_new_project_in_parts(Connection& conn, std::int32_t user_id, std::int64_t source_id,
                                              std::string_view exported_by, std::int64_t eps_node_id,
                                              std::string_view code, std::string_view name,
                                              const std::function<Result<void>(std::int64_t id)>& last_part,
                                              std::int64_t rows_per_part = WriteParts::kRowsPerPart);

// The rows a merge may leave out as the file is read (read_project_text):
// those of required_parents but in the tables matched row by row by uuid,
// whose row here a merge compares even when the file lacks its parent.
Result<RequiredParents> merge_required_parents(Connection& conn);

// Merges the dump into the project, each table by its rule in kMergeRules
// (merge_rules.hpp): rows matched by uuid among the project's own rows (or
// shared rows) keep the newer time, rows changed here later are conflicts
// unless forced; rows without a time of their own are compared by what they
// hold, and rows that differ are conflicts (with the two projects' times)
// unless forced, so that no edit made here is undone unasked; rows of
// certified and paid periods stay. Needs an open transaction;
// `workspace_time` is the project's updated_at before the version guard
// stamped it.
Result<MergeReport> merge_into_project(Connection& conn, const ProjectDump& dump, std::int64_t project_id,
                                       const std::string& workspace_time, const std::set<std::string>& forced);

// What a merge into the project reads beyond the project's own rows, which
// its version does not follow, as one text: which shared rows the workspace
// holds and the exchanges the project holds. A merge worked out against one
// text holds while the text is the same.
Result<std::string> merge_outside_reads(Connection& conn, std::int64_t project_id);

}  // namespace kv::kvx
