/*
 * Finds a compiled-in file by a linear search for its exact path and turns its bytes into an owned
 * string. The entry found is a copy, but its path and data still point at the original storage.
 */
#include "base/embedded.hpp"

#include <brotli/decode.h>
#include <zstd.h>

namespace kv {

std::string embedded_bytes(const EmbeddedFile& file) {
  switch (file.packing) {
    case Packing::stored: return std::string(reinterpret_cast<const char*>(file.data), file.size);
    case Packing::zstd: {
      std::string out(file.raw_size, '\0');
      size_t n = ZSTD_decompress(out.data(), out.size(), file.data, file.size);
      if (ZSTD_isError(n)) return {};
      out.resize(n);
      return out;
    }
    case Packing::brotli: {
      std::string out(file.raw_size, '\0');
      // Goes in as the room available and comes back as the bytes written.
      size_t n = out.size();
      if (BrotliDecoderDecompress(file.size, file.data, &n, reinterpret_cast<uint8_t*>(out.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS)
        return {};
      out.resize(n);
      return out;
    }
  }
  return {};
}

std::optional<EmbeddedFile> find_embedded(std::span<const EmbeddedFile> files, std::string_view path) {
  for (const auto& f : files) {
    if (f.path == path) return f;
  }
  return std::nullopt;
}

}  // namespace kv
