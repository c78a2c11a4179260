#pragma once
// The tender percentages of a project, its per-bill overrides and the
// workspace's productivity library in the database.
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/decimal.hpp"
#include "base/result.hpp"
#include "domain/pricing/records.hpp"
#include "repo/db.hpp"
#include "repo/record.hpp"

namespace kv::pricing {

// The project's tender row; zeros and empty notes without one.
Result<TenderSettings> load_tender_settings(Connection& conn, std::int32_t project_id);
Result<std::unordered_map<std::int32_t, BillMarkup>> load_tender_markups(Connection& conn, std::int32_t project_id);

Result<void> upsert_tender(Connection& conn, std::int32_t project_id, const TenderSettings& settings);
// Sets the bill's own percentages; all three none deletes its row.
Result<void> save_bill_markup(Connection& conn, std::int32_t project_id, std::int32_t bill_id,
                              const BillMarkup& markup);

// Live rows by activity (byte order).
Result<std::vector<ProductivityRow>> load_productivity_rows(Connection& conn);
// Whether the id names a live row.
Result<bool> productivity_is_live(Connection& conn, std::int32_t id);
// Updates the row (id set) or inserts a new one; answers its id.
Result<std::int32_t> save_productivity_row(Connection& conn, const ProductivityRow& row);
Result<void> delete_productivity_row(Connection& conn, std::int32_t id);

}  // namespace kv::pricing

