#pragma once
// The inspection_requests table: the live requests of a project and their writes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal.hpp"
#include "base/result.hpp"
#include "domain/site/records.hpp"
#include "repo/db.hpp"
#include "repo/record.hpp"

namespace kv {

// The project's live requests by date, then number (text order).
Result<std::vector<IrRecord>> list_ir_records(Connection& conn, std::int32_t project_id);

// Inserts a new request (new ULID, created_at = updated_at = now); its id.
Result<std::int32_t> insert_ir(Connection& conn, std::int32_t project_id, const IrRecord& ir);
// Rewrites every field of request `ir.id` and its updated_at.
Result<void> update_ir(Connection& conn, const IrRecord& ir);
// Soft-deletes the request and unlinks every sheet that names it (deleted ones too).
Result<void> delete_ir(Connection& conn, std::int32_t id);

}  // namespace kv
