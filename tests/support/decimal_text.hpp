// The decimal a table of cases writes as text.
#pragma once
#include <string_view>

#include "base/decimal.hpp"

namespace kv {

// The decimal `text` reads as; the text must read.
inline Decimal d(std::string_view text) { return *parse_decimal(text); }

}  // namespace kv
