#pragma once
// What the file name of a workspace copy says: when it was made (local time),
// its kind, and which copy of that name it is.
#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

struct LocalDateTime {
  int year = 0;
  unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0;
  auto operator<=>(const LocalDateTime&) const = default;
};

struct BackupName {
  LocalDateTime made;
  std::string kind;   // "auto" when the name carries none
  unsigned copy = 1;  // 2, 3, ... for "<name>.2.kvxdb", ... (a name that was taken)
};

// Reads "YYYY-MM-DD_HHMMSS" (or the older "YYYY-MM-DD_HHMM", seconds 0), then
// optionally "-" and the kind, then optionally "." and the copy number, then
// ".kvxdb". Empty for any other name, and for a date or time that does not exist.
std::optional<BackupName> parse_backup_name(std::string_view file_name);

// "YYYY-MM-DD HH:MM:SS".
std::string format_backup_time(const LocalDateTime& t);

}  // namespace kv
