/*
 * Wraps libzip archives opened from a path or from memory, and inflates their entries under two
 * ceilings: one per entry, one on the total. The total is an atomic counter behind a shared
 * pointer, so readers made by open_beside on other threads draw on the same budget. read adds each
 * chunk to it before keeping the chunk, while parts streams an entry without touching it and
 * count_read adds an amount directly. Lookups go from a name to an index through find, and the
 * other calls work on that index.
 */
#include "import/zip_reader.hpp"

#include <zip.h>

#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

namespace kv::import {

namespace {

std::string libzip_code_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  // The text belongs to the error object, so it is copied before zip_error_fini releases it.
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

}  // namespace

tl::expected<ZipReader, std::string> ZipReader::open(const std::filesystem::path& path) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!archive) return tl::unexpected(libzip_code_text(code));
  return ZipReader(archive, std::make_shared<std::atomic<std::uint64_t>>(0));
}

tl::expected<ZipReader, std::string> ZipReader::open_beside(const std::filesystem::path& path, const ZipReader& with) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!archive) return tl::unexpected(libzip_code_text(code));
  // Sharing the pointer rather than the value keeps the counter alive until the last reader
  // holding it is gone, in whatever order they are destroyed.
  return ZipReader(archive, with.inflated_);
}

tl::expected<ZipReader, std::string> ZipReader::open_bytes(std::string_view bytes) {
  // libzip frees the copy with the source (freep = 1), so it must come from malloc.
  void* copy = std::malloc(bytes.empty() ? 1 : bytes.size());
  if (!copy) return tl::unexpected(libzip_code_text(ZIP_ER_MEMORY));
  if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(copy, bytes.size(), 1, &error);
  if (!source) {
    std::free(copy);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return tl::unexpected(text);
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (!archive) {
    // A failed open leaves the source with the caller; after a successful one the archive owns it
    // and it must not be freed here.
    zip_source_free(source);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return tl::unexpected(text);
  }
  zip_error_fini(&error);
  return ZipReader(archive, std::make_shared<std::atomic<std::uint64_t>>(0));
}

ZipReader::ZipReader(ZipReader&& other) noexcept : archive_(other.archive_), inflated_(std::move(other.inflated_)) {
  // Leaves the moved-from reader without an archive, so that only one destructor discards the
  // handle.
  other.archive_ = nullptr;
}

ZipReader::~ZipReader() {
  if (archive_) zip_discard(archive_);
}

std::int64_t ZipReader::entry_count() const { return zip_get_num_entries(archive_, 0); }

std::string ZipReader::entry_name(std::int64_t index) const {
  const char* name = zip_get_name(archive_, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_RAW);
  return name ? std::string(name) : std::string();
}

std::optional<std::int64_t> ZipReader::find(std::string_view name, bool any_case) const {
  // libzip needs a terminated string, which a string_view does not promise.
  std::string key(name);
  zip_int64_t index = zip_name_locate(archive_, key.c_str(), ZIP_FL_ENC_RAW);
  // Tried only after the exact match fails: with both "A.xml" and "a.xml" present, asking for
  // "a.xml" finds that one whatever their order.
  if (index < 0 && any_case) index = zip_name_locate(archive_, key.c_str(), ZIP_FL_NOCASE | ZIP_FL_ENC_RAW);
  if (index < 0) return std::nullopt;
  return index;
}

std::optional<ZipReader::EntrySize> ZipReader::entry_size(std::int64_t index) const {
  zip_stat_t st;
  zip_stat_init(&st);
  if (index < 0 || zip_stat_index(archive_, static_cast<zip_uint64_t>(index), 0, &st) != 0) return std::nullopt;
  if (!(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_SIZE)) return std::nullopt;
  return EntrySize{st.comp_size, st.size};
}

tl::expected<std::string, std::string> ZipReader::read(std::int64_t index, std::uint64_t limit) const {
  auto too_large = [&] {
    return fmt::format("{} is larger than {} MiB when inflated", entry_name(index), limit >> 20);
  };
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_, static_cast<zip_uint64_t>(index), 0, &st) != 0) {
    return tl::unexpected(std::string(zip_strerror(archive_)));
  }
  // Refuses by the header before anything is inflated; a header that understates the size is
  // caught in the loop below.
  if ((st.valid & ZIP_STAT_SIZE) && st.size > limit) return tl::unexpected(too_large());
  zip_file_t* file = zip_fopen_index(archive_, static_cast<zip_uint64_t>(index), 0);
  if (!file) return tl::unexpected(std::string(zip_strerror(archive_)));
  std::string bytes;
  // The check above keeps this reservation within the limit.
  if (st.valid & ZIP_STAT_SIZE) bytes.reserve(static_cast<std::size_t>(st.size));
  // What this entry has added to the shared total, taken back when it fails.
  auto fail = [&](auto why) {
    inflated_->fetch_sub(bytes.size());
    // The reason was built as a string before this call, so closing the file cannot invalidate it.
    zip_fclose(file);
    return tl::unexpected(std::move(why));
  };
  char buffer[64 * 1024];
  while (true) {
    zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
    if (n < 0) return fail(std::string(zip_file_strerror(file)));
    if (n == 0) break;
    // The stored size may lie; the ceiling holds whatever the header says.
    if (bytes.size() + static_cast<std::size_t>(n) > limit) return fail(too_large());
    // Adding first and checking the result keeps two threads from both passing on the same
    // remaining room. With 500 MiB already counted, an entry may add 12 MiB and reach 512 exactly;
    // the next chunk is taken back here, fail takes back the 12 MiB, and the counter is at 500
    // again.
    if (inflated_->fetch_add(static_cast<std::uint64_t>(n)) + static_cast<std::uint64_t>(n) > kMaxZipTotalBytes) {
      inflated_->fetch_sub(static_cast<std::uint64_t>(n));
      return fail(fmt::format("the package is larger than {} MiB when inflated", kMaxZipTotalBytes >> 20));
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  zip_fclose(file);
  return bytes;
}

namespace {
constexpr std::size_t kPartBytes = 64 * 1024;
}  // namespace

ZipReader::Parts::Parts(::zip_file* file, std::uint64_t limit, std::string name)
    : file_(file), limit_(limit), name_(std::move(name)), buffer_(new char[kPartBytes]) {}

ZipReader::Parts::Parts(Parts&& other) noexcept
    : file_(other.file_), limit_(other.limit_), read_(other.read_), name_(std::move(other.name_)),
      buffer_(std::move(other.buffer_)) {
  // Without this both objects would close the same file.
  other.file_ = nullptr;
}

ZipReader::Parts::~Parts() {
  if (file_) zip_fclose(file_);
}

// The view points into buffer_, so the next call overwrites it and it must not outlive this
// object. At the end of the entry n is 0 and the view is empty.
tl::expected<std::string_view, std::string> ZipReader::Parts::next() {
  const zip_int64_t n = zip_fread(file_, buffer_.get(), kPartBytes);
  if (n < 0) return tl::unexpected(std::string(zip_file_strerror(file_)));
  // The stored size may lie; the ceiling holds whatever the header says.
  read_ += static_cast<std::uint64_t>(n);
  // The part that crosses the limit is withheld, and since read_ never goes down, later calls fail
  // too.
  if (read_ > limit_) return tl::unexpected(fmt::format("{} is larger than {} MiB when inflated", name_, limit_ >> 20));
  return std::string_view(buffer_.get(), static_cast<std::size_t>(n));
}

tl::expected<ZipReader::Parts, std::string> ZipReader::parts(std::int64_t index, std::uint64_t limit) const {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_, static_cast<zip_uint64_t>(index), 0, &st) != 0) {
    return tl::unexpected(std::string(zip_strerror(archive_)));
  }
  if ((st.valid & ZIP_STAT_SIZE) && st.size > limit) {
    return tl::unexpected(fmt::format("{} is larger than {} MiB when inflated", entry_name(index), limit >> 20));
  }
  zip_file_t* file = zip_fopen_index(archive_, static_cast<zip_uint64_t>(index), 0);
  if (!file) return tl::unexpected(std::string(zip_strerror(archive_)));
  // The name is copied in because next needs it for its message and has no access to the archive.
  return Parts(file, limit, entry_name(index));
}

tl::expected<void, std::string> ZipReader::count_read(std::uint64_t bytes) const {
  if (inflated_->fetch_add(bytes) + bytes > kMaxZipTotalBytes) {
    // A refused amount is taken back, so a later, smaller one can still fit.
    inflated_->fetch_sub(bytes);
    return tl::unexpected(fmt::format("the package is larger than {} MiB when inflated", kMaxZipTotalBytes >> 20));
  }
  return {};
}

tl::expected<std::optional<std::string>, std::string> ZipReader::read_named(std::string_view name, bool any_case,
                                                                            std::uint64_t limit) const {
  auto index = find(name, any_case);
  // A missing entry is a success holding nullopt, distinct from an entry that exists but is empty,
  // which gives an empty string.
  if (!index) return std::optional<std::string>();
  auto bytes = read(*index, limit);
  if (!bytes) return tl::unexpected(bytes.error());
  return std::optional<std::string>(std::move(*bytes));
}

}  // namespace kv::import
