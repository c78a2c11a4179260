/*
 * Names the platform: the architecture is asked of the kernel through uname, the system name fixed
 * when compiling.
 */
#include "base/system_info.hpp"

#include <sys/utsname.h>

namespace kv {

std::string machine_architecture() {
  utsname info{};
  if (uname(&info) != 0) return "unknown";
  return info.machine;
}

std::string operating_system_name() {
#if defined(__APPLE__)
  return "macos";
#elif defined(__linux__)
  return "linux";
#else
  return "unknown";
#endif
}

}  // namespace kv
