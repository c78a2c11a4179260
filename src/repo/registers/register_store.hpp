#pragma once
// The SQL of the commercial registers: rows, counts, references, the project's
// notice period and price-adjustment weights. Access checks are the callers'.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "domain/registers/register_rows.hpp"
#include "repo/db.hpp"

namespace kv {

// The project's notice period: thresholds.noticeDays when it is a JSON integer
// within 64 bits, else 28 (also without a settings row).
Result<std::int64_t> read_notice_days(Connection& conn, std::int32_t project_id);

// The stored weights, each falling back to its default on its own.
Result<PriceWeights> read_price_weights(Connection& conn, std::int32_t project_id);

// The upsert of the project's weights (the settings JSON text).
Result<void> write_price_weights(Connection& conn, std::int32_t project_id, const std::string& settings);

// A data text as the values of a row: a JSON object of texts, else nothing.
RegisterValues parse_register_data(std::string_view text);

// The live rows by sort, reference, id, completed for the context.
Result<std::vector<RegisterRowView>> read_register_rows(Connection& conn, std::int32_t project_id,
                                                        std::string_view key, const RegisterContext& context);

// Live rows per register key, the register `except` left out (its rows are
// counted from the index alone, never read).
Result<std::map<std::string, std::int32_t, std::less<>>> count_register_rows(Connection& conn,
                                                                              std::int32_t project_id,
                                                                              std::string_view except);

// The next reference (deleted rows count) and the next sort value.
Result<std::string> next_register_ref(Connection& conn, std::int32_t project_id, const RegisterDef& def);
Result<std::int64_t> next_register_sort(Connection& conn, std::int32_t project_id, std::string_view key);

struct RegisterRowOwner {
  std::int32_t project_id = 0;
  std::string register_key;
};
// The project and register of a live row; notFound "Row not found.".
Result<RegisterRowOwner> register_row_owner(Connection& conn, std::int32_t row_id);

struct StoredRegisterRow {
  std::string ref;
  std::string status;
  std::string data;
  std::optional<std::string> date;
};
Result<std::int32_t> insert_register_row(Connection& conn, std::int32_t project_id, std::string_view key,
                                         const StoredRegisterRow& row, std::int64_t sort, const std::string& now);
Result<void> update_register_row(Connection& conn, std::int32_t row_id, const StoredRegisterRow& row,
                                 const std::string& now);
Result<void> delete_register_row(Connection& conn, std::int32_t row_id, const std::string& now);

// "code — name" of the project (notFound when there is none).
Result<std::string> project_label(Connection& conn, std::int32_t project_id);

inline constexpr std::string_view kRowNotFound = "Row not found.";

}  // namespace kv
