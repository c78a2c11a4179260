#pragma once
// The bodies of the inspection-request commands that other commands reuse:
// the log import stores its rows through the same checks and writes.
#include <cstdint>
#include <vector>

#include "auth/gate.hpp"
#include "commands/site/wire.hpp"
#include "repo/site/inspection_requests.hpp"

namespace kv {

// The checks of a request before anything is written, in this order: number,
// status, BOQ item, date, approval date (an approved request without one takes
// its date), quantity. Answers the request in its stored form.
Result<IrRecord> check_ir(Connection& conn, std::int32_t project_id, const IrInput& input);

// Inside the caller's write: with an id, the request must be live ("Record not
// found.") and of the project ("IR not found.") and is updated; else inserted.
// Answers the request's id.
Result<std::int32_t> write_ir(Connection& conn, std::int32_t project_id, const IrRecord& ir);

// The live requests of the project, after read access to `measurement` with
// membership for the calling user.
Result<std::vector<IrRecord>> list_ir_rows(const GateContext& gate, std::int32_t project_id);

}  // namespace kv
