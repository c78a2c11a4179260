#pragma once
// Reads entries of a zip package (xlsx, xlsb, ods) whole into memory, with a
// ceiling on what one entry may inflate to, so that a crafted file cannot
// exhaust the machine. Failures are the archive library's text.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

struct zip;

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

 private:
  explicit ZipReader(::zip* archive) : archive_(archive) {}
  ::zip* archive_ = nullptr;
  mutable std::uint64_t inflated_ = 0;  // bytes handed out so far
};

}  // namespace kv::import
