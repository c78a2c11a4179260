#pragma once
// A provisional or prime cost sum at a cut-off, as the sums statement lists it.
#include <cstdint>
#include <string>

#include "base/describe.hpp"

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

namespace kv {

template <>
struct Describe<change::SumRow> {
  using R = change::SumRow;
  static constexpr std::string_view path = "repo::change::SumRow";
  static constexpr auto fields = std::tuple{Field{"itemId", &R::item_id},
                                            Field{"ref", &R::reference},
                                            Field{"description", &R::description},
                                            Field{"bill", &R::bill},
                                            Field{"kind", &R::kind, {.doc = " ps | pc"}},
                                            Field{"allowance", &R::allowance},
                                            Field{"instructed", &R::instructed},
                                            Field{"balance", &R::balance},
                                            Field{"certified", &R::certified},
                                            Field{"adjustment", &R::adjustment},
                                            Field{"check", &R::check},
                                            Field{"instructions", &R::instructions}};
};

}  // namespace kv
