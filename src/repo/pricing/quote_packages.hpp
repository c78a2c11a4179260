#pragma once
// Quote packages, their suppliers, lines and price cells in the workspace
// database. Every lookup reaches a package's rows through the live package.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "domain/pricing/quote_records.hpp"
#include "repo/db.hpp"
#include "repo/record.hpp"

namespace kv::pricing {

inline constexpr std::string_view kPackageNotFound = "Package not found.";
inline constexpr std::string_view kSupplierNotFound = "Supplier not found.";
inline constexpr std::string_view kQuoteLineNotFound = "Line not found.";
inline constexpr std::string_view kCellNotFound = "Line or supplier not found.";

// The project of a live package; otherwise notFound "Package not found.".
Result<std::int32_t> package_project(Connection& conn, std::int32_t package_id);

// The header, live suppliers and lines (each by sort, then id; the line's item
// joined by id alone) and every price row of the package's lines.
Result<PackageData> load_package_data(Connection& conn, std::int32_t package_id);

// The project's live packages by name in byte order.
Result<std::vector<std::int32_t>> project_package_ids(Connection& conn, std::int32_t project_id);

// A new package (fresh ULID, both stamps now, no recommendation); answers its id.
Result<std::int32_t> insert_package(Connection& conn, std::int32_t project_id, const PackageInput& input);
// Name, notes, status, recommendation (NULL when none) and updated_at.
Result<void> update_package(Connection& conn, std::int32_t package_id, const PackageInput& input);
Result<void> soft_delete_package(Connection& conn, std::int32_t package_id);

// Whether the supplier is a live supplier of the package.
Result<bool> supplier_in_package(Connection& conn, std::int32_t supplier_id, std::int32_t package_id);
// The package of a supplier or line, deleted ones included; none without a row.
Result<std::optional<std::int32_t>> supplier_package(Connection& conn, std::int32_t supplier_id);
Result<std::optional<std::int32_t>> line_package(Connection& conn, std::int32_t line_id);
// The package of a live supplier ("Supplier not found.") or line ("Line not found.").
Result<std::int32_t> live_supplier_package(Connection& conn, std::int32_t supplier_id);
Result<std::int32_t> live_line_package(Connection& conn, std::int32_t line_id);

// One more than the largest sort of the package's lines (suppliers), deleted
// ones included; 1 for the first.
Result<std::int32_t> next_quote_line_sort(Connection& conn, std::int32_t package_id);
Result<std::int32_t> next_supplier_sort(Connection& conn, std::int32_t package_id);

// What a line copies of a live BOQ item; none for a missing or deleted item.
struct ItemCopy {
  std::int32_t project_id = 0;
  bool summary = false;
  std::string description;
  std::string unit;
  std::int64_t qty_s = 0;
};
Result<std::optional<ItemCopy>> live_item_copy(Connection& conn, std::int32_t item_id);

// Appends a line at the package's next sort; answers its id.
Result<std::int32_t> insert_line(Connection& conn, std::int32_t package_id, std::optional<std::int32_t> item_id,
                                 std::string_view description, std::string_view unit, std::int64_t qty_s);
Result<void> update_line(Connection& conn, std::int32_t line_id, std::int32_t package_id, std::string_view description,
                         std::string_view unit, std::int64_t qty_s);
Result<void> soft_delete_line(Connection& conn, std::int32_t line_id);

// A supplier as it is stored (discount ×10,000); insert puts it at the next sort.
Result<std::int32_t> insert_supplier(Connection& conn, std::int32_t package_id, const StoredSupplier& supplier);
Result<void> update_supplier(Connection& conn, std::int32_t package_id, const StoredSupplier& supplier);
// Marks the supplier deleted and clears the package's recommendation of it.
Result<void> soft_delete_supplier(Connection& conn, std::int32_t package_id, std::int32_t supplier_id);

// Whether both the line and the supplier belong to the package (deletion not looked at).
Result<bool> cell_in_package(Connection& conn, std::int32_t package_id, std::int32_t line_id,
                             std::int32_t supplier_id);
// Writes one cell (none = not priced), replacing the pair's rate when it exists.
Result<void> put_price(Connection& conn, std::int32_t line_id, std::int32_t supplier_id,
                       std::optional<std::int64_t> rate_s);

}  // namespace kv::pricing

