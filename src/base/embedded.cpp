#include "base/embedded.hpp"

#include <zstd.h>

namespace kv {

std::string embedded_bytes(const EmbeddedFile& file) {
  if (!file.compressed) return std::string(reinterpret_cast<const char*>(file.data), file.size);
  std::string out(file.raw_size, '\0');
  size_t n = ZSTD_decompress(out.data(), out.size(), file.data, file.size);
  if (ZSTD_isError(n)) return {};
  out.resize(n);
  return out;
}

std::optional<EmbeddedFile> find_embedded(std::span<const EmbeddedFile> files, std::string_view path) {
  for (const auto& f : files) {
    if (f.path == path) return f;
  }
  return std::nullopt;
}

}  // namespace kv
