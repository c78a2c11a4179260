#pragma once
// A project's contract and payment terms: its contracts row and its
// project_settings row, read and written as one Terms record.
#include <cstdint>
#include <string>
#include <vector>

#include "domain/valuation/terms.hpp"
#include "base/decimal.hpp"
#include "base/result.hpp"
#include "repo/db.hpp"
#include "repo/record.hpp"

namespace kv {

// The stored terms of a project; percentages as decimal text without trailing
// zeros (100000 -> "10"), an exceptions text that is not a list of string pairs
// as an empty list. A project without both rows is notFound "Not found.".
Result<Terms> read_terms(Connection& conn, std::int32_t project_id);

// The contracts columns of the terms (dates, form and method of measurement as
// given, already trimmed). A contract type outside the eight fails on the
// table's check, as a database error.
Result<void> update_contract_terms(Connection& conn, std::int32_t project_id, const Terms& terms);

// The project_settings columns: the scaled percentages and day counts, the rule
// and day as given, the exception pairs as compact JSON. A cut-off day outside
// 1..31 fails on the column's check, as a database error.
Result<void> update_settings_terms(Connection& conn, std::int32_t project_id, const ScaledSettings& scaled,
                                   const Terms& terms);

// The project's own order of sources, as a compact JSON array.
Result<void> update_precedence(Connection& conn, std::int32_t project_id, const std::vector<std::string>& order);

// The exception pairs as compact JSON text ("[]" when empty).
std::string exceptions_json(const std::vector<CutoffException>& pairs);

// The exception pairs of their JSON text; a text that is not a list of
// string pairs as an empty list.
std::vector<CutoffException> exceptions_from_json(const std::string& text);

template <>
struct CodecOps<StoredExceptions> : StoredExceptions {
  static std::vector<CutoffException> from_column(const Statement& row, int column) {
    return exceptions_from_json(row.column_text(column));
  }
};

}  // namespace kv
