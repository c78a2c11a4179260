#pragma once
// Files compiled into the executable (migrations, the built front end).
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kv {

// How an embedded file's bytes are kept: as they stand, as a zstd frame, or
// as a brotli stream (the front end, which the loopback sends as it stands to
// a client that accepts brotli).
enum class Packing { stored, zstd, brotli };

struct EmbeddedFile {
  std::string_view path;       // relative, with forward slashes
  const unsigned char* data;   // the bytes in their packing
  std::size_t size;
  std::size_t raw_size;        // size once unpacked
  Packing packing;
};

// The bytes of an embedded file, unpacked when needed; empty when they do not unpack.
std::string embedded_bytes(const EmbeddedFile& file);

// The file with exactly this path, if any.
std::optional<EmbeddedFile> find_embedded(std::span<const EmbeddedFile> files, std::string_view path);

// The built front end (index.html, assets/...), brotli-packed where that saves.
std::span<const EmbeddedFile> embedded_assets();

// The migration scripts, sorted by file name.
std::span<const EmbeddedFile> embedded_migrations();

}  // namespace kv
