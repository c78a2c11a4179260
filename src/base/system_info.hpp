#pragma once
#include <string>

namespace kv {
// "x86_64", "aarch64", ...
std::string machine_architecture();
// "linux", "macos", ...
std::string operating_system_name();
}  // namespace kv
