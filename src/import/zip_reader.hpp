#pragma once
// Reads entries of a zip package (xlsx, xlsb, ods) whole into memory, with a
// ceiling on what one entry may inflate to, so that a crafted file cannot
// exhaust the machine. Failures are the archive library's text.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

struct zip;
struct zip_file;

namespace kv::import {

// The most one entry may inflate to.
inline constexpr std::uint64_t kMaxZipEntryBytes = 128ull << 20;
// The most all entries read through one reader may inflate to together.
inline constexpr std::uint64_t kMaxZipTotalBytes = 512ull << 20;

class ZipReader {
 public:
  // Opens the file read-only; the error text says why it is not a zip package.
  static tl::expected<ZipReader, std::string> open(const std::filesystem::path& path);
  // The same over bytes already in memory (an archive stored inside another);
  // the reader keeps its own copy.
  static tl::expected<ZipReader, std::string> open_bytes(std::string_view bytes);
  // Opens the file as open() does, for another thread: what either reader
  // inflates counts toward one kMaxZipTotalBytes, which `with` and every
  // reader opened beside it share.
  static tl::expected<ZipReader, std::string> open_beside(const std::filesystem::path& path, const ZipReader& with);
  ZipReader(ZipReader&& other) noexcept;
  ZipReader& operator=(ZipReader&&) = delete;
  ~ZipReader();

  std::int64_t entry_count() const;
  // The name of entry `index`, empty when it has none.
  std::string entry_name(std::int64_t index) const;
  // The index of an entry by its exact name; with `any_case`, falling back to a
  // case-insensitive match (package part names are case-insensitive).
  std::optional<std::int64_t> find(std::string_view name, bool any_case = false) const;
  // What entry `index` takes in the archive (deflated) and what its header
  // says it inflates to; nullopt when the archive does not say.
  struct EntrySize {
    std::uint64_t stored = 0;
    std::uint64_t inflated = 0;
  };
  std::optional<EntrySize> entry_size(std::int64_t index) const;
  // The whole entry: its bytes, or why they cannot be had ("entry is larger than
  // 128 MiB when inflated", "the package is larger than 512 MiB when inflated"
  // once the entries read so far and this one pass kMaxZipTotalBytes, a CRC or
  // inflate error).
  tl::expected<std::string, std::string> read(std::int64_t index, std::uint64_t limit = kMaxZipEntryBytes) const;
  // find + read; nullopt when the entry is missing.
  tl::expected<std::optional<std::string>, std::string> read_named(std::string_view name, bool any_case = false,
                                                                   std::uint64_t limit = kMaxZipEntryBytes) const;
  // Entry `index` read in parts from its start, each inflated part in turn,
  // so that it is never held whole: next() answers the next part (empty at
  // the end) or why there is none, as read() would (past `limit`, a CRC or
  // inflate error). Nothing it hands out counts toward the package's total:
  // none of it is kept. The reader outlives it.
  class Parts {
   public:
    Parts(Parts&& other) noexcept;
    Parts& operator=(Parts&&) = delete;
    ~Parts();
    tl::expected<std::string_view, std::string> next();

   private:
    friend class ZipReader;
    Parts(::zip_file* file, std::uint64_t limit, std::string name);
    ::zip_file* file_ = nullptr;
    std::uint64_t limit_ = 0;
    std::uint64_t read_ = 0;
    std::string name_;
    std::unique_ptr<char[]> buffer_;
  };
  tl::expected<Parts, std::string> parts(std::int64_t index, std::uint64_t limit = kMaxZipEntryBytes) const;
  // Counts an entry of `bytes` that another reader of the same file read
  // whole as if read() had read it here: fails as read() would at the total,
  // counting nothing then.
  tl::expected<void, std::string> count_read(std::uint64_t bytes) const;

 private:
  ZipReader(::zip* archive, std::shared_ptr<std::atomic<std::uint64_t>> inflated)
      : archive_(archive), inflated_(std::move(inflated)) {}
  ::zip* archive_ = nullptr;
  // The bytes handed out so far, by this reader and those opened beside it;
  // an entry counts as it is inflated, and is taken back out if it fails.
  std::shared_ptr<std::atomic<std::uint64_t>> inflated_;
};

}  // namespace kv::import
