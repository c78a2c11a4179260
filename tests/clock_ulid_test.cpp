// Time stamps and ULIDs as every row stores them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <set>

#include "base/clock.hpp"
#include "base/ulid.hpp"

namespace kv {
namespace {

using namespace std::chrono;

// Runs with TZ set to `zone`, then restores the previous zone.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) {
    // Copied into a string at once, because the setenv below may invalidate what getenv points to.
    if (const char* old = std::getenv("TZ")) previous_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedZone() {
    // A TZ that was not set is removed again, since an empty value is not the same as none. tzset
    // then makes the C library read the change.
    if (previous_) setenv("TZ", previous_->c_str(), 1); else unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> previous_;
};

TEST(Rfc3339, FractionOnlyWhenTheSecondIsNotWhole) {
  const sys_seconds base = sys_days{year{2026} / 3 / 1} + hours{8} + minutes{15};
  struct Case {
    nanoseconds offset;
    std::string text;
  };
  // The fraction takes 3, 6 or 9 digits, the shortest that loses nothing. One millisecond before
  // the base gives 08:14:59.999, so the whole second moves back too.
  const Case cases[] = {
      {nanoseconds{0}, "2026-03-01T08:15:00+00:00"},
      {milliseconds{250}, "2026-03-01T08:15:00.250+00:00"},
      {microseconds{250117}, "2026-03-01T08:15:00.250117+00:00"},
      {nanoseconds{250117001}, "2026-03-01T08:15:00.250117001+00:00"},
      {nanoseconds{1}, "2026-03-01T08:15:00.000000001+00:00"},
      {milliseconds{-1}, "2026-03-01T08:14:59.999+00:00"},
  };
  ScopedZone zone("Asia/Tokyo");  // the machine's zone plays no part
  for (const auto& c : cases) {
    EXPECT_EQ(format_rfc3339(system_clock::time_point(duration_cast<system_clock::duration>(base + c.offset -
                                                                                            sys_seconds{}))),
              c.text);
  }
  EXPECT_EQ(format_rfc3339(system_clock::time_point{}), "1970-01-01T00:00:00+00:00");
}

TEST(Rfc3339, NowHasTheStoredShape) {
  // New York is behind UTC all year, so a local offset would show as -05:00 or -04:00 and fail the
  // pattern.
  ScopedZone zone("America/New_York");
  EXPECT_THAT(now_rfc3339(),
              ::testing::MatchesRegex(R"([0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\.([0-9]{3}|[0-9]{6}|[0-9]{9}))?\+00:00)"));
}

TEST(Ulid, CrockfordTextOfTimeThenRandomness) {
  const unsigned char zeros[10] = {};
  const unsigned char ones[10] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(format_ulid(0, zeros), "00000000000000000000000000");
  // 26 characters of 5 bits hold 130 bits but a ULID has 128, so the first character goes no
  // higher than 7.
  EXPECT_EQ(format_ulid(0xFFFFFFFFFFFFull, ones), "7ZZZZZZZZZZZZZZZZZZZZZZZZZ");
  // The first 10 characters carry the time, the other 16 the random part.
  EXPECT_EQ(format_ulid(1469918176385, zeros).substr(0, 10), "01ARYZ6S41");
  // Later milliseconds sort later whatever the random part.
  EXPECT_LT(format_ulid(1469918176385, ones), format_ulid(1469918176386, zeros));
}

TEST(Ulid, NewUlidsAreDistinctAndCarryTheTime) {
  // One at a time and from a maker, across several of its random blocks.
  UlidMaker maker;
  const std::function<std::string()> sources[] = {[] { return new_ulid(); }, [&] { return maker.next(); }};
  for (const auto& make : sources) {
    std::set<std::string> seen;
    // The lowest ULID of the current millisecond, so ids made from here on cannot sort below it
    // unless the clock is set back.
    std::string before = format_ulid(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count(),
                                     std::array<unsigned char, 10>{}.data());
    for (int i = 0; i < 1000; ++i) {
      std::string id = make();
      ASSERT_THAT(id, ::testing::MatchesRegex("[0-9A-HJKMNP-TV-Z]{26}"));
      EXPECT_GE(id, before);
      // Ids are tested for repeats, not for rising order among themselves.
      seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 1000u);
  }
}

}  // namespace
}  // namespace kv
