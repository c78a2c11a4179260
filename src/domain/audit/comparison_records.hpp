#pragma once
// The two comparison replies: two applications of one project item by item,
// and the bills of several projects side by side with totals per currency.
// Every figure is a decimal text.
#include <cstdint>
#include <string>
#include <vector>

namespace kv::tasks {

struct ForensicRow {
  std::int32_t item_id = 0;
  std::string reference;  // "ref" on the wire
  std::string description;
  std::string qty_a, qty_b, qty_change;
  std::string rate_a, rate_b;
  std::string value_a, value_b, value_change;
};

struct ForensicView {
  std::string label_a, label_b;
  std::vector<ForensicRow> rows;
  std::string total_a = "0.00", total_b = "0.00", total_change = "0.00";
};

struct ConsolidatedRow {
  std::string project;
  std::string currency;
  std::string bill;
  std::string original, variations, revised, certified;
  std::string certified_pct;
};

struct ConsolidatedView {
  std::vector<ConsolidatedRow> rows;
  std::vector<ConsolidatedRow> totals;
};

}  // namespace kv::tasks
