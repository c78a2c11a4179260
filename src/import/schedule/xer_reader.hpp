#pragma once
// The reader of XER schedule files: a streaming pass over the file, line by
// line through a 1 MiB buffer and one reused line buffer, keeping only the
// tables and columns the schedule import uses. Lines outside kept tables are
// read through without being held. Untrusted input: a kept line over 16 MiB,
// more than 5,000,000 kept rows, or a file with a header but cut off before
// its end line is refused whole.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "domain/schedule/xer_tables.hpp"

namespace kv::xer {

inline constexpr std::string_view kNotASchedule = "This is not a schedule (XER) file.";
inline constexpr std::string_view kNoActivities = "The schedule (XER file) has no activities.";
inline constexpr std::string_view kNoEndLine = "The schedule (XER file) is incomplete: it has no end line (%E).";
inline constexpr std::string_view kTooManyRows = "The schedule (XER file) is too large (more than 5,000,000 rows).";
inline constexpr std::string_view kCancelled = "Cancelled";

inline constexpr std::size_t kMaxLineBytes = std::size_t(16) << 20;
inline constexpr std::size_t kMaxRows = 5'000'000;
inline constexpr std::uint64_t kReportEveryLines = 20'000;

// The kept tables and their kept columns.
const std::map<std::string, std::vector<std::string>, std::less<>>& xer_table_fields();

// Called every 20,000 lines and once at the end with floor(bytes read × 60 ÷
// total); answers true when the job has been cancelled.
using XerProgress = std::function<bool(std::uint8_t percent)>;

struct XerReadError {
  std::string message;
  bool cancelled = false;  // the reading stopped for a cancellation ("Cancelled")
};

// The text of one line's bytes: as they are when valid UTF-8, else each byte
// as Windows-1252 (81, 8D, 8F, 90 and 9D as the C1 controls of that number).
std::string decode_xer_line(std::string_view bytes);

// Reads the open file descriptor to its end or to the end line. `total` is the
// file size (at least 1). A cancellation answered at the final report sets
// `cancelled` and still returns the tables. Errors: the messages above,
// "Cannot read the file: {system text}" and "Cannot read the file: line {n} is
// longer than 16 MiB.".
tl::expected<XerTables, XerReadError> read_xer(int fd, std::uint64_t total, const XerProgress& progress,
                                               bool& cancelled);

// Opens the file and reads it; "Cannot open the file: {system text}" when it
// cannot be opened. The size comes from the file (1 when 0 or unknown).
tl::expected<XerTables, XerReadError> read_xer_file(const std::filesystem::path& path, const XerProgress& progress,
                                                    bool& cancelled);

}  // namespace kv::xer
