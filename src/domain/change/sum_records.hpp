#pragma once
// A provisional or prime cost sum at a cut-off, as the sums statement lists it.
#include <cstdint>
#include <string>

namespace kv::change {

// One sum at a cut-off; the five amounts are money texts.
struct SumRow {
  std::int32_t item_id = 0;
  std::string reference;
  std::string description;
  std::string bill;
  std::string kind;  // "ps" or "pc"
  std::string allowance;
  std::string instructed;
  std::string balance;
  std::string certified;
  std::string adjustment;
  bool check = false;
  std::int32_t instructions = 0;
};

}  // namespace kv::change
