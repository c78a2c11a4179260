#pragma once
#include <cstdint>

#include "repo/db.hpp"

namespace kv {

// The change counter that decides whether a workspace needs a new automatic or
// closing copy: largest audit_events id + largest edit_log id + the sum of all
// project versions. Any error reads as 0.
std::int64_t workspace_change_counter(Connection& conn);

}  // namespace kv
