#pragma once
// Quote packages, their rows and the record arguments, each described once beside its struct.
#include "repo/record.hpp"
#include <string_view>
#include <vector>

#include "base/command.hpp"
#include "base/json.hpp"
#include "domain/pricing/quote_records.hpp"
#include "repo/pricing/quote_packages.hpp"

namespace kv::pricing {

// A line as sent back: the grid's read-only figures are checked, then dropped.
QuoteLine read_quote_line(const Args& args, std::string_view key);

}  // namespace kv::pricing
