#pragma once
// The services of quote packages that other families call (reports, the
// commercial audit, the demo projects): their callers' entries declare
// `quotations`; each finds the package's project first ("Package not found.")
// and, for a change, checks and bumps the project version in its transaction.
#include <cstdint>
#include <vector>

#include "auth/session.hpp"
#include "base/command.hpp"
#include "repo/db.hpp"
#include "base/result.hpp"
#include "domain/pricing/quote_records.hpp"

namespace kv::pricing {

// The package with its grid and comparison totals.
Result<PackageView> load_package_view(Call& call, std::int32_t package_id);

// The project's live packages by name (byte order), one row per view; the
// first package that fails to load fails the whole list.
Result<std::vector<PackageRow>> list_quote_packages_rows(Call& call, std::int32_t project_id);
// The same for a caller holding its own connection and session (a report job).
Result<std::vector<PackageRow>> list_quote_packages_rows(Connection& conn, const Session& session,
                                                         std::int32_t project_id);

// Creates (no id) or saves a package; answers its id. Checks in order: "Name
// the package.", "Choose a status.", the version,
// "Package not found." (missing, deleted or of another project), "Supplier
// not found." (a recommendation that is no live supplier of the package).
Result<std::int32_t> save_package(Call& call, std::int32_t project_id, std::int32_t version,
                                  const PackageInput& input);

// One line per live leaf item of the package's project, in the order given;
// other ids are skipped. Answers the number of lines added (0 still bumps).
Result<std::int32_t> add_package_items(Call& call, std::int32_t package_id, std::int32_t version,
                                       const std::vector<std::int32_t>& item_ids);

// Creates (no id, at the next sort) or saves a supplier; answers its id. An id
// that is no supplier of the package is "Supplier not found." and writes nothing.
Result<std::int32_t> save_supplier(Call& call, std::int32_t package_id, std::int32_t version,
                                   const SupplierInput& input);

// Writes the cells in order (a later edit of a cell wins); a cell outside the
// package is "Line or supplier not found." and nothing of the call stays.
Result<void> set_prices(Call& call, std::int32_t package_id, std::int32_t version,
                        const std::vector<PriceEdit>& edits);

}  // namespace kv::pricing
