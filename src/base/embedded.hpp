#pragma once
// Files compiled into the executable (migrations, the built front end).
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kv {

struct EmbeddedFile {
  std::string_view path;       // relative, with forward slashes
  const unsigned char* data;   // zstd frame when compressed, else the bytes
  std::size_t size;
  std::size_t raw_size;        // size once decompressed
  bool compressed;
};

// The bytes of an embedded file, decompressed when needed.
std::string embedded_bytes(const EmbeddedFile& file);

// The file with exactly this path, if any.
std::optional<EmbeddedFile> find_embedded(std::span<const EmbeddedFile> files, std::string_view path);

// The built front end (index.html, assets/...), compressed.
std::span<const EmbeddedFile> embedded_assets();

// The migration scripts, sorted by file name.
std::span<const EmbeddedFile> embedded_migrations();

}  // namespace kv
