#pragma once
// The stored forms of rate analyses, their lines, the tender percentages and
// the productivity library, as the repository reads and writes them.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/pricing/costing.hpp"

namespace kv::pricing {

// One line as stored (scaled integers); id 0 for a line not saved yet.
struct AnalysisLineRow {
  std::int32_t id = 0;
  std::string kind;
  std::string description;
  std::string unit;
  std::int64_t qty_s = 0;
  std::int64_t rate_s = 0;
  std::optional<std::int64_t> productivity_s;
  std::optional<std::int64_t> waste_pct_s;
};

inline LineCostInput cost_input(const AnalysisLineRow& line) {
  LineCostInput in{line.kind, Decimal::from_s(line.qty_s), Decimal::from_s(line.rate_s), std::nullopt, std::nullopt};
  if (line.productivity_s) in.productivity = Decimal::from_s(*line.productivity_s);
  if (line.waste_pct_s) in.waste_pct = Decimal::from_s(*line.waste_pct_s);
  return in;
}

// An analysis with the item it prices, as the list reads it.
struct AnalysisHeader {
  std::int32_t id = 0;
  std::int32_t item_id = 0;
  std::string item_ref;
  std::string item_description;
  std::string unit;
  std::int32_t version = 0;
  std::string title;
  std::int64_t markup_pct_s = 0;
  std::int64_t boq_rate_s = 0;
  std::optional<std::string> adopted_at;
};

// The tender-wide percentages and notes (zeros and "" without a row).
struct TenderSettings {
  std::int64_t overheads_pct_s = 0;
  std::int64_t risk_pct_s = 0;
  std::int64_t profit_pct_s = 0;
  std::string notes;
};

// A bill's own percentages (overheads, risk, profit); none uses the tender's.
using BillMarkup = std::array<std::optional<std::int64_t>, 3>;

// One row of the tender: no bill id for the Total row; `own` holds the bill's
// own percentages (none where it uses the tender's).
struct TenderBill {
  std::optional<std::int32_t> bill_id;
  std::string label;
  BillMarkup own;
  TenderFigures figures;
};

struct TenderView {
  TenderSettings settings;
  std::vector<TenderBill> bills;
  TenderBill total;
};

struct ProductivityRow {
  std::optional<std::int32_t> id;
  std::string activity;
  std::string unit;
  std::string resource;
  std::int64_t output_s = 0;
  std::string per;
  std::string notes;
};

}  // namespace kv::pricing
