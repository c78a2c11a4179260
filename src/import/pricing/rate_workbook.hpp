#pragma once
// A workbook of rates read for the rate library: the first sheet, its header
// row found among the first 30 rows by the words its cells begin with (a
// description and a rate column needed; code, unit and source optional), then
// every row below it with a description and a rate that reads as a number.
#include <filesystem>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "base/decimal.hpp"

namespace kv {

struct WorkbookRate {
  std::string code;         // "" without a code column
  std::string description;  // never empty
  std::string unit;         // "" without a unit column
  Decimal rate;             // as read, not rounded
  std::optional<std::string> source;  // none without a source column
  std::string sheet;                  // where it was read: the sheet's name
  std::uint32_t row = 0;              // and its row, from 1
};

// The rates in row order, or the whole message of the refusal ("Cannot read
// the workbook: …", "The workbook is empty.", "No header row with Description
// and Rate was found."). Rows whose rate is not a number, or that have no
// description, are passed over.
tl::expected<std::vector<WorkbookRate>, std::string> read_rate_workbook(const std::filesystem::path& path);

}  // namespace kv
