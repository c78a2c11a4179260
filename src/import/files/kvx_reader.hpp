#pragma once
// Reads a project file (.kvx) from outside: only its two named entries, each
// bounded while it inflates, read in parts and checked whole before anything
// is used.
#include <filesystem>

#include "base/result.hpp"
#include "repo/files/kvx_text.hpp"
#include "repo/files/project_dump.hpp"

namespace kv::kvx {

// The file's manifest, project and tables. A file that cannot be opened is
// invalid "Cannot open the file: " with the system's text; anything damaged,
// missing, too large or too deeply nested is invalid "This is not a Korvata
// project file (.kvx)."; a newer format or schema is invalid "This project
// file was saved by a newer version of Korvata. Please update the app.".
// With `required`, the rows of a child table whose parent the file does not
// hold are left out as the text is read (read_project_text).
Result<ProjectDump> read_kvx_archive(const std::filesystem::path& path, const RequiredParents* required = nullptr);

// The same read and refusals, keeping only the manifest, the project's row
// and each table's row count (no table's rows are built).
Result<ProjectSummary> read_kvx_summary(const std::filesystem::path& path);

}  // namespace kv::kvx
