/*
 * Asks Linux, through madvise, to back a buffer's whole pages ahead of its writer; elsewhere it
 * compiles to nothing.
 */
#include "base/populate_pages.hpp"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace kv {

void populate_pages(const void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  constexpr std::uintptr_t kPage = 4096;
  if (data == nullptr) return;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  // Start rounds up and end rounds down, leaving out partly covered pages: address 5000 with 10000
  // bytes gives 8192 to 12288.
  const std::uintptr_t first = (start + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t last = (start + bytes) & ~(kPage - 1);
  if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace kv
