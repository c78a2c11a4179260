#include "export/files/kvx_writer.hpp"

#include <ctime>

#include "export/zip_writer.hpp"
#include "repo/files/kvx_text.hpp"

namespace kv::kvx {

Result<void> write_project_file(const ProjectDump& dump, const std::filesystem::path& path) {
  std::string project = KV_TRY(project_text(dump));
  const std::time_t now = std::time(nullptr);
  ZipWriter zip = KV_TRY(ZipWriter::create(path));
  KV_CHECK(zip.add("manifest.json", manifest_text(dump.manifest), now));
  KV_CHECK(zip.add("project.json", std::move(project), now));
  return zip.finish();
}

}  // namespace kv::kvx
