#pragma once
// The figures a certificate was issued with: its lines on both bases and the
// original sum (periods.issued, JSON), and its item values (period_lines).
// Written when an application is certified, dropped when it is reopened;
// each write runs inside the caller's transaction.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/decimal.hpp"
#include "base/result.hpp"
#include "domain/valuation/certificate.hpp"
#include "repo/db.hpp"
#include "repo/valuation/valuation_data.hpp"

namespace kv {

// The stored text of issued lines; text that is not the object this writes
// reads as none (the application then follows the bill of quantities).
std::string issued_text(const IssuedLines& lines);
std::optional<IssuedLines> read_issued(std::string_view text);

// One item of an issued certificate, in the order the certificate listed it:
// the item as the valuation reads it, its texts and outline from the item's
// row, deleted or not, its quantity and rate as issued; and its values.
struct IssuedLine {
  ValuationItem item;
  Decimal sub_value;
  Decimal appr_value;
};
Result<std::vector<IssuedLine>> read_issued_lines(Connection& conn, std::int32_t period_id);

// Keeps the application's figures as the bill of quantities gives them now:
// both sets of lines, the original sum and every item's value. An imported
// past certificate keeps its stored values instead and gets nothing here.
Result<void> store_issued(Connection& conn, std::int32_t project_id, std::int32_t period_id);
// The same from the project's snapshot as read now, the application's issued
// figures already dropped.
Result<void> store_issued(Connection& conn, const ValuationData& data, std::int32_t project_id, std::int32_t period_id);
// The same for a project no one else writes meanwhile (an import not yet
// shown), its lines written in parts: `writing` runs once the figures are
// worked out, before the first row is written, so `data` and the figures may
// be read outside any write; `at_point` runs after each line written.
struct IssuedInParts {
  std::function<Result<void>()> writing;
  std::function<Result<void>()> at_point;
};
Result<void> store_issued(Connection& conn, const ValuationData& data, std::int32_t project_id, std::int32_t period_id,
                          const IssuedInParts& parts);
// The application follows the bill of quantities again.
Result<void> drop_issued(Connection& conn, std::int32_t period_id);

}  // namespace kv
