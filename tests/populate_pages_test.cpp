#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <numeric>
#include <vector>

#include "base/populate_pages.hpp"

namespace kv {
namespace {

// Pages made ready ahead of their writer keep what they already hold, at
// either edge of a range that starts and ends inside a page, and whether the
// pages were written before or not.
TEST(PopulatePages, KeepsWhatTheMemoryHolds) {
  struct Case {
    std::size_t offset, bytes;
  };
  const Case cases[] = {{0, 64 << 20}, {13, (8 << 20) + 77}, {4095, 4097}, {100, 50}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "offset " << c.offset << ", bytes " << c.bytes);
    const std::size_t size = c.offset + c.bytes + 4096;
    std::unique_ptr<std::uint8_t[]> fresh(new std::uint8_t[size]);
    // Written only at its ends and in every third page.
    const std::size_t pages = size / 4096;
    for (std::size_t p = 0; p < pages; p += 3) fresh[p * 4096 + 7] = static_cast<std::uint8_t>(p % 251 + 1);
    fresh[0] = 0xA5;
    fresh[size - 1] = 0x5A;
    std::vector<std::uint8_t> before(fresh.get(), fresh.get() + size);
    populate_pages(fresh.get() + c.offset, c.bytes);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), fresh.get()));
  }
  populate_pages(nullptr, 1 << 20);  // nothing to do
}

}  // namespace
}  // namespace kv
