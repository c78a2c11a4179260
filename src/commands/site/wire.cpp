/*
 * Registers the descriptions of the site records and converts measurement lines to and from JSON
 * text. The registrations are namespace-scope constants, so constructing them is enough. Saving a
 * sheet writes its lines as text, and the codec reads that text back into a list for callers.
 */
#include "commands/site/wire.hpp"

#include "base/type_desc.hpp"

namespace kv {

namespace {

const TypeRegistration kIrType{described_type<IrInput>()};
const RecordTwin kIrTwin{twin_of<IrRecord>()};
const TypeRegistration kDimLineType{described_type<DimLine>()};
const TypeRegistration kSheetType{described_type<SheetInput>()};
const RecordTwin kSheetTwin{twin_of<SheetRecord>()};
const TypeRegistration kPositionType{described_type<PositionInput>()};
const RecordTwin kPositionTwin{twin_of<PositionRecord>()};
const TypeRegistration kStaffMemberType{described_type<StaffRecord>()};
const TypeRegistration kAttendanceEditType{described_type<AttendanceEdit>()};
const TypeRegistration kAttendanceMonthType{described_type<AttendanceMonth>()};
const TypeRegistration kExpenseRowType{described_type<ExpenseInput>()};
const RecordTwin kExpenseTwin{twin_of<ExpenseRecord>()};
const TypeRegistration kCostCategoryType{described_type<CostCategory>()};
const TypeRegistration kImportCountType{described_type<ImportCount>()};

}  // namespace

std::string write_dim_lines(const std::vector<DimLine>& lines) {
  // The replace handler swaps invalid UTF-8 for U+FFFD; the default would throw.
  return records_json(lines).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::vector<DimLine> read_dim_lines(std::string_view text) {
  Json parsed = Json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return {};
  std::vector<DimLine> lines;
  std::string reason;
  // One line that fails to decode empties the whole result, so no partial list is returned.
  if (!record_detail::decode_value(parsed, lines, reason)) return {};
  return lines;
}

Json CodecOps<StoredDimLines>::encode(const std::string& text) { return records_json(read_dim_lines(text)); }

}  // namespace kv
