#pragma once
// Writes a project dump as a project file (.kvx): a zip of "manifest.json"
// then "project.json", both deflated and stamped with the time of writing.
#include <filesystem>

#include "base/result.hpp"
#include "repo/files/project_dump.hpp"

namespace kv::kvx {

// Writes the file at `path` (replaced when it exists, through a file beside
// it, so a failure leaves any old file as it was). Failures are database
// errors: a folder where no file can be made is "Could not write the file: "
// with the system's text; a failure of the archive itself has the archive
// library's text.
Result<void> write_project_file(const ProjectDump& dump, const std::filesystem::path& path);

}  // namespace kv::kvx
