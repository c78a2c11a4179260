#pragma once
// Contract particulars found in the text of a contract without the assistant:
// a fixed table of eleven patterns (retention, advance, VAT, periods, dates,
// contract price), each searched page by page.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv::import {

// One particular found: its table key and label, the value as converted for its
// kind, the page (from 1) and the matched text on one line (at most 160 characters).
struct FoundParticular {
  std::string key;
  std::string label;
  std::string value;
  std::uint32_t page = 0;
  std::string snippet;
  bool operator==(const FoundParticular&) const = default;
};

// At most one particular per table row, in table order: the first page that
// matches the row's pattern, its first match. Percentages are kept as written,
// money loses its "," separators, periods become days (months 30, years 365,
// weeks 7) and a real calendar date in one of the accepted forms becomes
// YYYY-MM-DD (anything else is kept as written). Never fails.
std::vector<FoundParticular> find_contract_particulars(const std::vector<std::string>& pages);

}  // namespace kv::import
