#pragma once
// The particulars read from a project's contract, one row each with where they were found.
#include <cstdint>
#include <string_view>

#include "base/result.hpp"
#include "repo/db.hpp"

namespace kv {

// Adds one particular with a new uuid, its page and source file, stamped now.
Result<void> insert_contract_datum(Connection& conn, std::int32_t project_id, std::string_view key,
                                   std::string_view value, std::int32_t page, std::string_view source_file);

}  // namespace kv
