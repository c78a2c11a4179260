#pragma once
// The inspection-request log: the rows of a workbook's first sheet as request
// texts, found by the headers of its first row. Nothing here reads the
// database; the rows go through the same checks as a request saved by hand.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "import/workbook.hpp"

namespace kv::import {

// How the log reads one cell: integers as digits; other numbers rounded to 4
// places (ties to even) without trailing zeros, 0 when not finite; text
// trimmed; a serial date as YYYY-MM-DD (time dropped, "" outside the
// calendar), an ISO date-time as its first 10 characters; anything else "".
std::string ir_cell_text(const CellValue& cell, bool date1904);

// One data row: `number` counts the header row as 1. `boq_id` is upper-cased
// (empty: no item); `status` is submitted, approved or rejected.
struct IrLogRow {
  std::uint32_t number = 0;
  std::string no;
  std::string boq_id;
  std::string location;
  std::string qty;
  std::string status;
  std::string date;
  std::optional<std::string> approved_date;
};

inline constexpr std::string_view kIrLogHeaders =
    "The first row needs headers: IR no, BOQ ID, Location, Qty, Status, Date, Approved date.";

// The rows with an IR number of the first sheet. Fails with "The workbook is
// empty." (no sheet) or kIrLogHeaders (no IR-number column). A column is the
// first header equal to one of its words, else the first beginning with one.
// Missing cells: location "", qty "0", status submitted, date `today`.
tl::expected<std::vector<IrLogRow>, std::string> read_ir_log(const WorkbookData& workbook, std::string_view today);

}  // namespace kv::import
