#pragma once
// The lenient date reader of the dashboard's manual inputs: what users type
// and what workbooks hold (ISO text, day/month/year text, spreadsheet serial days).
#include <chrono>
#include <optional>
#include <string_view>

namespace kv {

// Trimmed, then: "YYYY-MM-DD" (only the first ten bytes of a longer text, so
// 2024-03-05T10:30:00 reads), else "DD/MM/YYYY", else a spreadsheet serial day
// number 1 <= x < 2958466 (45000 is 2023-03-15; a fraction is the time of day).
// None for anything else; never fails.
std::optional<std::chrono::sys_days> parse_input_date(std::string_view text);

}  // namespace kv
