#include "export/files/kvx_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "export/staged_file.hpp"
#include "export/zip_writer.hpp"
#include "repo/files/kvx_text.hpp"

namespace kv::kvx {

namespace {

// The archive library makes its file only when the archive is finished, and
// then answers a folder that is missing or shut with its own words. A file
// made and removed beside the target first answers with the system's.
Result<void> can_create_beside(const std::filesystem::path& path) {
  const std::filesystem::path probe = staging_path_for(path);
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail(CommandError::database(std::string("Could not write the file: ") + std::strerror(errno)));
  ::close(fd);
  ::unlink(probe.c_str());
  return ok();
}

}  // namespace

Result<void> write_project_file(const ProjectDump& dump, const std::filesystem::path& path) {
  KV_CHECK(can_create_beside(path));
  std::string project = KV_TRY(project_text(dump));
  const std::time_t now = std::time(nullptr);
  ZipWriter zip = KV_TRY(ZipWriter::create(path));
  KV_CHECK(zip.add("manifest.json", manifest_text(dump.manifest), now));
  KV_CHECK(zip.add("project.json", std::move(project), now));
  return zip.finish();
}

}  // namespace kv::kvx
