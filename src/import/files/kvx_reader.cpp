#include "import/files/kvx_reader.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>

#include "import/zip_reader.hpp"
#include "repo/files/kvx_text.hpp"

namespace kv::kvx {

namespace {

Result<std::string> entry(const import::ZipReader& zip, std::string_view name, std::uint64_t limit) {
  auto bytes = zip.read_named(name, false, limit);
  if (!bytes || !*bytes) return fail(CommandError::invalid(kNotAProjectFile));
  return std::move(**bytes);
}

// The project file a project backup holds: the one entry "{folder}/{name}.kvx"
// directly below the archive's top folder; nullopt when there is none or more.
std::optional<std::int64_t> backup_project_entry(const import::ZipReader& zip) {
  std::optional<std::int64_t> found;
  for (std::int64_t i = 0; i < zip.entry_count(); ++i) {
    const std::string name = zip.entry_name(i);
    const auto slash = name.find('/');
    if (slash == std::string::npos || slash == 0 || name.find('/', slash + 1) != std::string::npos) continue;
    if (name.size() <= slash + 5 || !name.ends_with(".kvx")) continue;
    if (found) return std::nullopt;
    found = i;
  }
  return found;
}

// An entry of the archive read in parts, each part in turn.
class EntryParts : public TextParts {
 public:
  explicit EntryParts(tl::expected<import::ZipReader::Parts, std::string> parts) : parts_(std::move(parts)) {
    failed_ = !parts_;
  }

 protected:
  int_type underflow() override {
    if (failed_) return traits_type::eof();
    auto part = parts_->next();
    if (!part) failed_ = true;
    if (!part || part->empty()) return traits_type::eof();
    char* at = const_cast<char*>(part->data());
    setg(at, at, at + part->size());
    return traits_type::to_int_type(*at);
  }

 private:
  tl::expected<import::ZipReader::Parts, std::string> parts_;
};

// The project text of a project file, read in parts from the archive as
// often as its reader asks, with its manifest and the budget the entry's
// weight allows.
struct ProjectEntry {
  Json manifest;
  ProjectTextSource text;
  FileBudget budget;
};

Result<ProjectEntry> project_entry(std::shared_ptr<const import::ZipReader> archive) {
  const import::ZipReader& zip = *archive;
  Json manifest = KV_TRY(read_manifest(KV_TRY(entry(zip, "manifest.json", kMaxManifestBytes))));
  const auto index = zip.find("project.json");
  if (!index) return fail(CommandError::invalid(kNotAProjectFile));
  // The budget follows what the entry weighs; a header that says it inflates
  // past it is refused before a byte is inflated, one that lies stops at it.
  const auto size = zip.entry_size(*index);
  const FileBudget budget = file_budget(size ? size->stored : 0);
  if (size && size->inflated > budget.text_bytes) return fail(CommandError::invalid(kOversizedProjectFile));
  ProjectTextSource text = [archive, at = *index, limit = budget.text_bytes]() -> std::unique_ptr<TextParts> {
    return std::make_unique<EntryParts>(archive->parts(at, limit));
  };
  return ProjectEntry{std::move(manifest), std::move(text), budget};
}

// The project entry of the file at `path`, or of the project file inside a project backup.
Result<ProjectEntry> read_entry(const std::filesystem::path& path) {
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
  if (zip->find("manifest.json")) return project_entry(std::make_shared<const import::ZipReader>(std::move(*zip)));
  // A project backup: the project file inside it, read as a file of its own.
  const auto inner = backup_project_entry(*zip);
  if (!inner) return fail(CommandError::invalid(kNotAProjectFile));
  auto bytes = zip->read(*inner);
  if (!bytes) return fail(CommandError::invalid(kNotAProjectFile));
  auto inner_zip = import::ZipReader::open_bytes(*bytes);
  if (!inner_zip) return fail(CommandError::invalid(kNotAProjectFile));
  return project_entry(std::make_shared<const import::ZipReader>(std::move(*inner_zip)));
}

}  // namespace

Result<ProjectDump> read_kvx_archive(const std::filesystem::path& path, const RequiredParents* required) {
  ProjectEntry entry = KV_TRY(read_entry(path));
  return read_project_text(entry.text, std::move(entry.manifest), entry.budget, required);
}

Result<ProjectSummary> read_kvx_summary(const std::filesystem::path& path) {
  ProjectEntry entry = KV_TRY(read_entry(path));
  return read_project_summary(entry.text, std::move(entry.manifest), entry.budget);
}

}  // namespace kv::kvx
