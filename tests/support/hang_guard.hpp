#pragma once
// How long a test waits for what it waits on (a signal, a state, an event, a
// file another process writes) before it fails instead of hanging. Only
// against hangs: a wait ends as soon as its condition holds, and the bound is
// far past anything a loaded two-core machine takes.
#include <chrono>

namespace kv::test {

inline constexpr std::chrono::seconds kHangGuard{60};

}  // namespace kv::test
