#pragma once
// The JSON form of an imported certificate's stored values (periods.hist, the
// add_history_period argument and its audit entry): the ten keys in order,
// every value a string, net and vat null when absent.
#include <optional>
#include <string_view>

#include "base/json.hpp"
#include "domain/valuation/certificate.hpp"

namespace kv {

// None when the value is not an object with the eight required keys as strings
// (net and vat may be missing or null; unknown keys are ignored).
std::optional<Hist> hist_from_json(const Json& value);
// The same from stored text; text that is not JSON reads as none.
std::optional<Hist> read_hist(std::string_view text);
Json hist_json(const Hist& hist);

}  // namespace kv
