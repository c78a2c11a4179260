#include "import/files/kvx_reader.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "import/zip_reader.hpp"
#include "repo/files/kvx_text.hpp"

namespace kv::kvx {

namespace {

Result<std::string> entry(const import::ZipReader& zip, std::string_view name, std::uint64_t limit) {
  auto bytes = zip.read_named(name, false, limit);
  if (!bytes || !*bytes) return fail(CommandError::invalid(kNotAProjectFile));
  return std::move(**bytes);
}

}  // namespace

Result<ProjectDump> read_kvx_archive(const std::filesystem::path& path) {
  {
    std::ifstream probe(path, std::ios::binary);
    if (!probe) return fail(CommandError::invalid(std::string("Cannot open the file: ") + std::strerror(errno)));
  }
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    return fail(CommandError::invalid(std::string("Cannot open the file: ") + std::strerror(EISDIR)));
  }
  auto zip = import::ZipReader::open(path);
  if (!zip) return fail(CommandError::invalid(kNotAProjectFile));
  Json manifest = KV_TRY(read_manifest(KV_TRY(entry(*zip, "manifest.json", kMaxManifestBytes))));
  std::string project = KV_TRY(entry(*zip, "project.json", kMaxProjectBytes));
  return read_project_text(project, std::move(manifest));
}

}  // namespace kv::kvx
