/*
 * Inserts one contract_data row, making its uuid and time stamp here and handing the statement's
 * result back to the caller.
 */
#include "repo/ai/contract_data.hpp"

#include "base/clock.hpp"
#include "base/ulid.hpp"
#include "repo/sql.hpp"

namespace kv {

namespace {

// ?7 is bound once and used twice, so created_at and updated_at start out equal.
constexpr std::string_view kInsertDatum =
    "INSERT INTO contract_data (uuid, project_id, key, value, source_page, source_file, created_at, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)";

}  // namespace

Result<void> insert_contract_datum(Connection& conn, std::int32_t project_id, std::string_view key,
                                   std::string_view value, std::int32_t page, std::string_view source_file) {
  return execute(conn, kInsertDatum, new_ulid(), project_id, key, value, page, source_file, now_rfc3339());
}

}  // namespace kv
