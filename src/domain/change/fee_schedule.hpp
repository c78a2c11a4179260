#pragma once
// A fee schedule read from a workbook: one row per design stage (or per
// deliverable within a stage) with a share of the fee in per cent and/or an
// amount. Pure: the rows come in as cell texts.
#include <string>
#include <utility>
#include <vector>

#include "base/decimal.hpp"
#include "base/result.hpp"
#include "domain/sheet_text.hpp"

namespace kv::change {

// The header is looked for in this many rows from the top of the used range.
inline constexpr std::size_t kScheduleHeaderRows = 30;

struct ScheduleStage {
  std::string name;
  Decimal share;   // the share cells of the stage's rows without a deliverable
  Decimal amount;  // the amount cells of all its rows
  std::vector<std::pair<std::string, Decimal>> deliverables;  // name, weight
};

// The stages of the schedule in the order their names first appear. The header
// row is the first of the top 30 with a cell beginning "stage" or "phase" (any
// case); beside it a deliverable ("deliverable", "description", "document"),
// share ("share", "weight", "%…") and amount ("amount", "fee", "value") column
// may stand. A blank stage cell carries the name above it down; rows of a stage
// beginning "total" are skipped. Shares and amounts that are not numbers count
// as 0. No header: invalid "No header row with Stage / Phase found."; no stage
// below it: invalid "No stages were found below the header.".
// The rows are those of the sheet that hold a text, top to bottom.
Result<std::vector<ScheduleStage>> read_fee_schedule(const std::vector<TextRow>& rows);

// The sum of the stages' amounts. Sums beyond the decimal range here and
// above fail with scale_overflow_error.
Result<Decimal> schedule_total_amount(const std::vector<ScheduleStage>& stages);

// The stage's share in per cent: its own share when not 0, else its amount as
// a per cent of the base to 4 places (0 when the base is not above 0).
Result<Decimal> schedule_share(const ScheduleStage& stage, const Decimal& base);

}  // namespace kv::change
