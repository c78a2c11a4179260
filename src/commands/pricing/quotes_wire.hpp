#pragma once
// The JSON forms of quote packages, their rows and the record arguments.
#include <string_view>
#include <vector>

#include "base/command.hpp"
#include "base/json.hpp"
#include "domain/pricing/quote_records.hpp"

namespace kv::pricing {

Json package_view_json(const PackageView& view);
Json package_row_json(const PackageRow& row);

// Record arguments; a bad field is the dispatcher's argument refusal.
PackageInput decode_package_input(const Args& args, std::string_view key);
SupplierInput decode_supplier_input(const Args& args, std::string_view key);
QuoteLine decode_quote_line(const Args& args, std::string_view key);
std::vector<PriceEdit> decode_price_edits(const Args& args, std::string_view key);

}  // namespace kv::pricing
