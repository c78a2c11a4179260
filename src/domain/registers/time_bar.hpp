#pragma once
// The time bar of a notice or claim: the notice is due within a number of days
// of its event. Shared by the claims register and the notice list.
#include <chrono>
#include <cstdint>
#include <optional>

namespace kv {

struct TimeBar {
  enum class State { InTime, Late, Open, Barred, NoEvent };
  State state = State::NoEvent;
  // Late: days after the bar date; Open: days left; Barred: days since. 0 otherwise.
  std::int32_t days = 0;
  bool operator==(const TimeBar&) const = default;
};

struct TimeBarResult {
  std::optional<std::chrono::sys_days> date;  // none exactly when there is no time bar
  TimeBar bar;
};

// The bar date is the event plus `days` (a negative period counts as 0). A
// notice on or before it is in time; without a notice the bar date itself is
// open with 0 days left and the day after is barred by 1. No event, or a bar
// date past 9999-12-31: no time bar.
TimeBarResult time_bar(std::optional<std::chrono::sys_days> event, std::optional<std::chrono::sys_days> notice,
                       std::int64_t days, std::chrono::sys_days today);

// The bar date alone (the claims register's computed column), none as above.
std::optional<std::chrono::sys_days> time_bar_date(std::chrono::sys_days event, std::int64_t days);

}  // namespace kv
