#pragma once
// The fixed catalogue of reports: key, title, the group the reports window
// lists it under, the window whose read access it needs, and whether it asks
// for a payment application, has an Arabic edition and prefers landscape.
#include <optional>
#include <span>
#include <string_view>

namespace kv {

struct ReportDef {
  std::string_view key;
  std::string_view title;
  std::string_view group;
  std::string_view module;  // a window key of the module catalogue
  bool period = false;
  bool arabic = false;
  bool landscape = false;
};

// Every report, in the catalogue's fixed order (the order of the report list).
std::span<const ReportDef> report_catalogue();

// The entry whose key equals `key` byte for byte, or none.
const ReportDef* find_report(std::string_view key);

inline constexpr std::string_view kUnknownReport = "Unknown report.";

}  // namespace kv
