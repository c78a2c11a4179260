#pragma once
// The JSON type of the command interface. Objects keep their keys in insertion
// order, so results read in the order their records declare them.
#include <nlohmann/json_fwd.hpp>

namespace kv {
using Json = nlohmann::ordered_json;
}  // namespace kv
