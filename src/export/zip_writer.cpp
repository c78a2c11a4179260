/*
 * Builds a zip archive in a staging file through libzip and puts it in place once complete.
 * create() opens the archive, add() registers each entry's bytes, and finish() has libzip write
 * them out before committing the staged file. All three share one Impl, whose handle tells the
 * destructor whether an archive is still open and must be discarded. A successful finish() nulls
 * that handle, so it must be the last call.
 */
#include "export/zip_writer.hpp"

#include <zip.h>

#include <algorithm>
#include <list>
#include <optional>

#include "export/staged_file.hpp"

namespace kv {

struct ZipWriter::Impl {
  zip_t* archive = nullptr;
  std::optional<StagedFile> file;
  // libzip reads entry data when the archive is closed; keep the bytes alive until then.
  std::list<std::string> buffers;
};

namespace {
CommandError zip_error_of(zip_t* archive) { return CommandError::database(zip_strerror(archive)); }
}  // namespace

ZipWriter::ZipWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;
ZipWriter::~ZipWriter() {
  if (impl_ && impl_->archive) zip_discard(impl_->archive);
}

Result<ZipWriter> ZipWriter::create(const std::filesystem::path& path) {
  int code = 0;
  StagedFile file(path);
  zip_t* archive = zip_open(file.staging().c_str(), ZIP_CREATE | ZIP_EXCL, &code);
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail(CommandError::database(text));
  }
  auto impl = std::make_unique<Impl>();
  impl->archive = archive;
  impl->file.emplace(std::move(file));
  return ZipWriter(std::move(impl));
}

Result<void> ZipWriter::add(std::string_view name, std::string bytes, std::optional<std::time_t> utc_mtime) {
  // A list never relocates its elements, so the pointer handed to libzip stays good as more
  // entries arrive; a growing vector could move the strings. The last argument, 0, leaves the
  // memory ours to free.
  auto& buffer = impl_->buffers.emplace_back(std::move(bytes));
  zip_source_t* source = zip_source_buffer(impl_->archive, buffer.data(), buffer.size(), 0);
  if (!source) return fail(zip_error_of(impl_->archive));
  zip_int64_t index = zip_file_add(impl_->archive, std::string(name).c_str(), source, ZIP_FL_ENC_UTF_8);
  // libzip takes over the source only when the add succeeds, so this path has to free it.
  if (index < 0) {
    zip_source_free(source);
    return fail(zip_error_of(impl_->archive));
  }
  if (zip_set_file_compression(impl_->archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6) < 0) {
    return fail(zip_error_of(impl_->archive));
  }
  if (utc_mtime) {
    std::tm t{};
    gmtime_r(&*utc_mtime, &t);
    // MS-DOS date and time: years from 1980, two-second steps.
    auto dos_time = static_cast<zip_uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
    // tm_year counts from 1900, so 2024-03-05 packs as 44 << 9 | 3 << 5 | 5 = 22629. A year before
    // 1980 is clamped to 1980 because the field cannot go negative.
    auto dos_date = static_cast<zip_uint16_t>((std::max(t.tm_year - 80, 0) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
    if (zip_file_set_dostime(impl_->archive, static_cast<zip_uint64_t>(index), dos_time, dos_date, 0) < 0) {
      return fail(zip_error_of(impl_->archive));
    }
  }
  return ok();
}

Result<void> ZipWriter::finish() {
  if (zip_close(impl_->archive) < 0) return fail(zip_error_of(impl_->archive));
  // Cleared only after a successful close: a failed zip_close leaves the archive open, and the
  // destructor then discards it.
  impl_->archive = nullptr;
  impl_->buffers.clear();
  if (std::error_code ec = impl_->file->commit()) return fail(CommandError::database(ec.message()));
  return ok();
}

}  // namespace kv
