#pragma once
// Writes a zip archive entry by entry. Errors come back as the archive library's
// own text in a `database` CommandError (the convention for archive failures).
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace kv {

class ZipWriter {
 public:
  // An archive to be written to `path`: the entries go to a new file beside it,
  // renamed over `path` by finish(); until then any old file stays as it was.
  static Result<ZipWriter> create(const std::filesystem::path& path);

  ZipWriter(ZipWriter&&) noexcept;
  ZipWriter& operator=(ZipWriter&&) noexcept;
  ~ZipWriter();  // discards an unfinished archive

  // Adds one entry with the given bytes, deflated at level 6. With `utc_mtime`
  // the entry's modification time is that moment's UTC date and time (zip
  // times carry no zone); without it the archive library's default applies.
  Result<void> add(std::string_view name, std::string bytes, std::optional<std::time_t> utc_mtime = std::nullopt);
  // Writes the central directory and closes the file.
  Result<void> finish();

 private:
  struct Impl;
  explicit ZipWriter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kv
