/*
 * Reads and writes the quote packages of a project together with their suppliers, lines and the
 * price of each line from each supplier. The SQL sits in constants at the top, and the functions
 * below bind values to it and turn rows into structs. Deleting only stamps deleted_at, so a query
 * that wants live rows has to test that column, and some leave the test out on purpose or rely on
 * the caller. No transaction is opened here: a caller that needs several calls to succeed or fail
 * together must hold one.
 */
#include "repo/pricing/quote_packages.hpp"

#include "base/clock.hpp"
#include "base/ulid.hpp"
#include "repo/sql.hpp"

namespace kv::pricing {

namespace {

constexpr std::string_view kPackageProject =
    "SELECT project_id FROM quote_packages WHERE id = ?1 AND deleted_at IS NULL";
// Unlike kPackageProject this has no deleted_at test, so a deleted package's header can still be
// read by id.
constexpr std::string_view kHeader =
    "SELECT id, name, notes, status, recommended FROM quote_packages WHERE id = ?1";
constexpr std::string_view kSuppliers =
    "SELECT id, name, subcontractor_id, discount_pct_s, notes FROM quote_suppliers "
    "WHERE package_id = ?1 AND deleted_at IS NULL ORDER BY sort, id";
// Description, unit and quantity are the line's own copy, while ref and rate come from the BOQ
// item as it is now. The LEFT JOIN keeps lines that have no item, with both of those columns NULL.
// The item's own deleted_at is not tested, so a soft-deleted item still supplies them.
constexpr std::string_view kLines =
    "SELECT l.id, l.item_id, i.ref, l.description, l.unit, l.qty_s, i.rate_s FROM quote_lines l "
    "LEFT JOIN boq_items i ON i.id = l.item_id WHERE l.package_id = ?1 AND l.deleted_at IS NULL "
    "ORDER BY l.sort, l.id";
// Prices carry no package id, so the join through the line selects them. Neither side's deleted_at
// is tested: prices of deleted lines and suppliers come back too, and are left unused when cells
// are looked up from the live lists.
constexpr std::string_view kPrices =
    "SELECT p.line_id, p.supplier_id, p.rate_s FROM quote_prices p JOIN quote_lines l ON l.id = p.line_id "
    "WHERE l.package_id = ?1";
constexpr std::string_view kProjectPackages =
    "SELECT id FROM quote_packages WHERE project_id = ?1 AND deleted_at IS NULL ORDER BY name, id";
// ?6 is bound once and used twice, so a new package has equal created_at and updated_at. The
// recommended column is not written, as no supplier can belong to the package yet.
constexpr std::string_view kInsertPackage =
    "INSERT INTO quote_packages (uuid, project_id, name, notes, status, created_at, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)";
constexpr std::string_view kUpdatePackage =
    "UPDATE quote_packages SET name = ?2, notes = ?3, status = ?4, recommended = ?5, updated_at = ?6 WHERE id = ?1";
constexpr std::string_view kDeletePackage = "UPDATE quote_packages SET deleted_at = ?2 WHERE id = ?1";
constexpr std::string_view kSupplierInPackage =
    "SELECT 1 FROM quote_suppliers WHERE id = ?1 AND package_id = ?2 AND deleted_at IS NULL";
// These two also answer for deleted rows; the kLive pair below does not.
constexpr std::string_view kSupplierPackage = "SELECT package_id FROM quote_suppliers WHERE id = ?1";
constexpr std::string_view kLinePackage = "SELECT package_id FROM quote_lines WHERE id = ?1";
constexpr std::string_view kLiveSupplierPackage =
    "SELECT package_id FROM quote_suppliers WHERE id = ?1 AND deleted_at IS NULL";
constexpr std::string_view kLiveLinePackage =
    "SELECT package_id FROM quote_lines WHERE id = ?1 AND deleted_at IS NULL";
// Deleted lines count towards the maximum, so their places are not given out again: with sorts 1,
// 2 and a deleted 3 the answer is 4. A package without lines gives 0 + 1 = 1.
constexpr std::string_view kNextLineSort = "SELECT COALESCE(MAX(sort), 0) + 1 FROM quote_lines WHERE package_id = ?1";
constexpr std::string_view kNextSupplierSort =
    "SELECT COALESCE(MAX(sort), 0) + 1 FROM quote_suppliers WHERE package_id = ?1";
constexpr std::string_view kItemCopy =
    "SELECT project_id, is_summary, description, unit, qty_s FROM boq_items WHERE id = ?1 AND deleted_at IS NULL";
// The sort is worked out inside the INSERT by the same rule as kNextLineSort, so no other writer
// can come between reading the maximum and using it.
constexpr std::string_view kInsertLine =
    "INSERT INTO quote_lines (package_id, item_id, description, unit, qty_s, sort) "
    "VALUES (?1, ?2, ?3, ?4, ?5, (SELECT COALESCE(MAX(sort), 0) + 1 FROM quote_lines WHERE package_id = ?1))";
constexpr std::string_view kUpdateLine =
    "UPDATE quote_lines SET description = ?3, unit = ?4, qty_s = ?5 WHERE id = ?1 AND package_id = ?2";
constexpr std::string_view kDeleteLine = "UPDATE quote_lines SET deleted_at = ?2 WHERE id = ?1";
constexpr std::string_view kInsertSupplier =
    "INSERT INTO quote_suppliers (package_id, name, subcontractor_id, discount_pct_s, notes, sort) "
    "VALUES (?1, ?2, ?3, ?4, ?5, (SELECT COALESCE(MAX(sort), 0) + 1 FROM quote_suppliers WHERE package_id = ?1))";
constexpr std::string_view kUpdateSupplier =
    "UPDATE quote_suppliers SET name = ?3, subcontractor_id = ?4, discount_pct_s = ?5, notes = ?6 "
    "WHERE id = ?1 AND package_id = ?2";
constexpr std::string_view kDeleteSupplier = "UPDATE quote_suppliers SET deleted_at = ?2 WHERE id = ?1";
// The second condition leaves the recommendation alone when it names another supplier: with 7
// recommended, deleting 8 changes nothing and deleting 7 sets NULL.
constexpr std::string_view kClearRecommended =
    "UPDATE quote_packages SET recommended = NULL WHERE id = ?1 AND recommended = ?2";
// ?1 is the package, ?2 the line, ?3 the supplier. An id with no row makes its comparison NULL,
// and NULL AND true is NULL, so the answer can be 1, 0 or NULL. Deleted rows still count as
// belonging.
constexpr std::string_view kCellInPackage =
    "SELECT (SELECT package_id FROM quote_lines WHERE id = ?2) = ?1 "
    "AND (SELECT package_id FROM quote_suppliers WHERE id = ?3) = ?1";
// A second price for the same cell replaces the first. The conflict target requires a unique index
// over (line_id, supplier_id).
constexpr std::string_view kPutPrice =
    "INSERT INTO quote_prices (line_id, supplier_id, rate_s) VALUES (?1, ?2, ?3) "
    "ON CONFLICT (line_id, supplier_id) DO UPDATE SET rate_s = excluded.rate_s";

// Takes the first column of the first row; an empty optional means that no row matched, which is
// kept apart from a database error.
Result<std::optional<std::int32_t>> first_int(Connection& conn, std::string_view sql, std::int32_t id) {
  Statement stmt = KV_TRY(bound(conn, sql, id));
  if (!KV_TRY(next_row(stmt))) return std::optional<std::int32_t>();
  return std::optional<std::int32_t>(stmt.column_int32(0));
}

// Turns "no row" into a not-found error with the caller's text, for lookups where absence is a
// failure.
Result<std::int32_t> found_or(Connection& conn, std::string_view sql, std::int32_t id, std::string_view missing) {
  auto found = KV_TRY(first_int(conn, sql, id));
  if (!found) return fail(CommandError::not_found(missing));
  return *found;
}

// SQLite keeps this value per connection, so it must be read on the connection that inserted,
// before another insert runs there.
std::int32_t last_id(Connection& conn) { return static_cast<std::int32_t>(conn.last_insert_rowid()); }

}  // namespace

Result<std::int32_t> package_project(Connection& conn, std::int32_t package_id) {
  return found_or(conn, kPackageProject, package_id, kPackageNotFound);
}

// Four separate reads: outside a transaction, a commit by another connection may fall between them
// and give, say, a price whose line was not loaded. Columns are taken by position, so a change to
// a SELECT list must be matched here.
Result<PackageData> load_package_data(Connection& conn, std::int32_t package_id) {
  PackageData data;
  {
    Statement stmt = KV_TRY(single(conn, kHeader, package_id));
    data.header = read_row<PackageInput>(stmt);
  }
  {
    Statement stmt = KV_TRY(bound(conn, kSuppliers, package_id));
    while (KV_TRY(next_row(stmt))) {
      data.suppliers.push_back(StoredSupplier{stmt.column_int32(0), stmt.column_text(1), stmt.column_opt_int32(2),
                                              stmt.column_int64(3), stmt.column_text(4)});
    }
  }
  {
    Statement stmt = KV_TRY(bound(conn, kLines, package_id));
    while (KV_TRY(next_row(stmt))) {
      data.lines.push_back(StoredLine{stmt.column_int32(0), stmt.column_opt_int32(1), stmt.column_opt_text(2),
                                      stmt.column_text(3), stmt.column_text(4), stmt.column_int64(5),
                                      stmt.column_opt_int64(6)});
    }
  }
  {
    Statement stmt = KV_TRY(bound(conn, kPrices, package_id));
    while (KV_TRY(next_row(stmt))) {
      // A price row with a NULL rate keeps its key with an empty value, so it differs from a cell
      // that has no row.
      data.prices.emplace(price_key(stmt.column_int32(0), stmt.column_int32(1)), stmt.column_opt_int64(2));
    }
  }
  return data;
}

Result<std::vector<std::int32_t>> project_package_ids(Connection& conn, std::int32_t project_id) {
  std::vector<std::int32_t> ids;
  Statement stmt = KV_TRY(bound(conn, kProjectPackages, project_id));
  while (KV_TRY(next_row(stmt))) ids.push_back(stmt.column_int32(0));
  return ids;
}

Result<std::int32_t> insert_package(Connection& conn, std::int32_t project_id, const PackageInput& input) {
  KV_CHECK(execute(conn, kInsertPackage, new_ulid(), project_id, input.name, input.notes, input.status,
                   now_rfc3339()));
  return last_id(conn);
}

Result<void> update_package(Connection& conn, std::int32_t package_id, const PackageInput& input) {
  return execute(conn, kUpdatePackage, package_id, input.name, input.notes, input.status, input.recommended,
                 now_rfc3339());
}

// Suppliers and lines are not stamped along with the package, so live_supplier_package and
// live_line_package still find them; package_project is the lookup that refuses a deleted package.
Result<void> soft_delete_package(Connection& conn, std::int32_t package_id) {
  return execute(conn, kDeletePackage, package_id, now_rfc3339());
}

Result<bool> supplier_in_package(Connection& conn, std::int32_t supplier_id, std::int32_t package_id) {
  Statement stmt = KV_TRY(bound(conn, kSupplierInPackage, supplier_id, package_id));
  return next_row(stmt);
}

Result<std::optional<std::int32_t>> supplier_package(Connection& conn, std::int32_t supplier_id) {
  return first_int(conn, kSupplierPackage, supplier_id);
}

Result<std::optional<std::int32_t>> line_package(Connection& conn, std::int32_t line_id) {
  return first_int(conn, kLinePackage, line_id);
}

Result<std::int32_t> live_supplier_package(Connection& conn, std::int32_t supplier_id) {
  return found_or(conn, kLiveSupplierPackage, supplier_id, kSupplierNotFound);
}

Result<std::int32_t> live_line_package(Connection& conn, std::int32_t line_id) {
  return found_or(conn, kLiveLinePackage, line_id, kQuoteLineNotFound);
}

Result<std::int32_t> next_quote_line_sort(Connection& conn, std::int32_t package_id) {
  return found_or(conn, kNextLineSort, package_id, kPackageNotFound);
}

Result<std::int32_t> next_supplier_sort(Connection& conn, std::int32_t package_id) {
  return found_or(conn, kNextSupplierSort, package_id, kPackageNotFound);
}

// The project id is returned so that the caller can compare it with the package's project; the
// query itself does not.
Result<std::optional<ItemCopy>> live_item_copy(Connection& conn, std::int32_t item_id) {
  Statement stmt = KV_TRY(bound(conn, kItemCopy, item_id));
  if (!KV_TRY(next_row(stmt))) return std::optional<ItemCopy>();
  return std::optional<ItemCopy>(ItemCopy{stmt.column_int32(0), stmt.column_int64(1) != 0, stmt.column_text(2),
                                          stmt.column_text(3), stmt.column_int64(4)});
}

Result<std::int32_t> insert_line(Connection& conn, std::int32_t package_id, std::optional<std::int32_t> item_id,
                                 std::string_view description, std::string_view unit, std::int64_t qty_s) {
  KV_CHECK(execute(conn, kInsertLine, package_id, item_id, description, unit, qty_s));
  return last_id(conn);
}

// The package id is part of the match, so a line id from another package changes no row. The
// line's item_id and sort stay as they were.
Result<void> update_line(Connection& conn, std::int32_t line_id, std::int32_t package_id, std::string_view description,
                         std::string_view unit, std::int64_t qty_s) {
  return execute(conn, kUpdateLine, line_id, package_id, description, unit, qty_s);
}

Result<void> soft_delete_line(Connection& conn, std::int32_t line_id) {
  return execute(conn, kDeleteLine, line_id, now_rfc3339());
}

// s.id is ignored; the database assigns the id that is returned.
Result<std::int32_t> insert_supplier(Connection& conn, std::int32_t package_id, const StoredSupplier& s) {
  KV_CHECK(execute(conn, kInsertSupplier, package_id, s.name, s.subcontractor_id, s.discount_pct_s, s.notes));
  return last_id(conn);
}

Result<void> update_supplier(Connection& conn, std::int32_t package_id, const StoredSupplier& s) {
  return execute(conn, kUpdateSupplier, s.id, package_id, s.name, s.subcontractor_id, s.discount_pct_s, s.notes);
}

// Both statements belong in one transaction, or a failure of the second leaves the package
// recommending a deleted supplier. The supplier's prices stay stored.
Result<void> soft_delete_supplier(Connection& conn, std::int32_t package_id, std::int32_t supplier_id) {
  KV_CHECK(execute(conn, kDeleteSupplier, supplier_id, now_rfc3339()));
  return execute(conn, kClearRecommended, package_id, supplier_id);
}

Result<bool> cell_in_package(Connection& conn, std::int32_t package_id, std::int32_t line_id,
                             std::int32_t supplier_id) {
  Statement stmt = KV_TRY(single(conn, kCellInPackage, package_id, line_id, supplier_id));
  // NULL, meaning that a line or supplier does not exist, counts as not in the package.
  return !stmt.is_null(0) && stmt.column_int64(0) != 0;
}

// An empty rate is stored as NULL and the row remains. The ids are not checked against a package
// here; cell_in_package does that.
Result<void> put_price(Connection& conn, std::int32_t line_id, std::int32_t supplier_id,
                       std::optional<std::int64_t> rate_s) {
  return execute(conn, kPutPrice, line_id, supplier_id, rate_s);
}

}  // namespace kv::pricing
