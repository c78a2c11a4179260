#pragma once
// The JSON form of an imported certificate's stored values (periods.hist, the
// add_history_period argument and its audit entry): the ten keys in order,
// every value a string, net and vat null when absent.
#include <optional>
#include <string_view>

#include "base/json.hpp"
#include "domain/valuation/certificate.hpp"
#include "repo/record.hpp"

namespace kv {

// The stored values from their text: none when it is not an object with the
// eight required keys as strings (net and vat may be missing or null; unknown
// keys are ignored), or not JSON at all.
std::optional<Hist> read_hist(std::string_view text);

}  // namespace kv
