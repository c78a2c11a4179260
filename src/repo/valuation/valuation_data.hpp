#pragma once
// One project's valuation snapshot, read exactly: its terms, its priced BOQ
// items with their valuation bases, its live applications with their
// cumulative quantities and stored values (each with its value sums), and
// the original contract sum.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/decimal.hpp"
#include "base/result.hpp"
#include "domain/valuation/terms.hpp"
#include "domain/valuation/certificate.hpp"
#include "repo/db.hpp"

namespace kv {

inline constexpr std::string_view kPeriodNotFound = "Payment application not found.";

struct ValuationItem {
  std::int32_t id = 0;
  std::int32_t bill_id = 0;
  std::optional<std::int32_t> parent_id;
  std::string reference;
  std::string description;
  std::string unit;
  Decimal qty;
  Decimal rate;
  bool is_summary = false;
  bool is_vo = false;
  std::string basis;  // the effective valuation basis
};

struct PeriodRow {
  std::int32_t id = 0;
  std::int32_t no = 0;
  std::string cutoff;
  std::string status;
  Decimal mos;
  std::optional<Decimal> mos_appr;
  std::optional<Decimal> ded;
  std::optional<Hist> hist;  // an imported past certificate exactly when present
  std::optional<std::string> submitted_at;
  std::optional<std::string> certified_at;
  std::optional<std::string> paid_at;
  std::string ipc_ref;
  std::string notes;
  std::optional<IssuedLines> issued;  // a certificate kept as it was issued
};

struct ValuationData {
  Terms terms;
  std::vector<ValuationItem> items;  // live items of live bills in BOQ order
  std::vector<PeriodRow> rows;       // live applications by ascending number
  std::vector<PeriodInput> inputs;   // one per row, same position
  Decimal original_sum;              // equals the BOQ view's totals.original
  std::vector<PricedItem> priced;    // one per item, same position
  std::shared_ptr<const ItemIndex> index;  // the items' positions, shared by every application's quantities
  std::unordered_set<std::int32_t> sum_items;  // the provisional and prime cost sums among the items
  std::size_t text_bytes = 0;  // the items' texts held apart from the items, counted as they are read
};

// Reads the snapshot without any access check (callers check `projects` read
// first). A stored hist that does not read counts as absent; basis texts are
// carried unchanged. Database failures through map_db_error.
Result<ValuationData> read_valuation(Connection& conn, std::int32_t project_id);

// After a change of the project's applications alone: their rows read again,
// each kept application's quantities carried over, and those of a new one or
// one named in `reread` read again.
Result<void> refresh_periods(Connection& conn, std::int32_t project_id, ValuationData& data,
                             const std::vector<std::int32_t>& reread);

// A short text that changes with the rows a kept snapshot most depends on
// (the highest item id, the newest quantity row, the
// applications', bills' and terms' rows), so that a write that did not move
// the project's version still retires a kept snapshot.
Result<std::string> valuation_stamp(Connection& conn, std::int32_t project_id);

// The project of a live application; unknown or deleted: notFound
// "Payment application not found.".
Result<std::int32_t> project_of_period(Connection& conn, std::int32_t period_id);
// The same, deleted applications included.
Result<std::int32_t> project_of_any_period(Connection& conn, std::int32_t period_id);

// The position of an application among the data's rows; none when absent.
std::optional<std::size_t> period_position(const ValuationData& data, std::int32_t period_id);

// One PricedItem per item, in the items' order.
const std::vector<PricedItem>& priced_items(const ValuationData& data);

// The position of an item among the data's items; none when absent.
std::optional<std::size_t> item_position(const ValuationData& data, std::int32_t item_id);

// The bytes a snapshot holds, near enough to bound how many are kept.
std::size_t valuation_footprint(const ValuationData& data);

}  // namespace kv
