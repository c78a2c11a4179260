/*
 * Turns stored text into a Hist, parsing without exceptions so malformed JSON answers empty.
 */
#include "repo/valuation/hist_json.hpp"

#include <nlohmann/json.hpp>

namespace kv {

std::optional<Hist> read_hist(std::string_view text) {
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return decode_record<Hist>(value);
}

}  // namespace kv
