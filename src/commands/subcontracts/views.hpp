#pragma once
// The three read-only records of the subcontract window, for the commands that
// show them and for other families that need the same figures (the
// certificate workbook, for one). Each recomputes every figure; their callers'
// entries declare `subcontractors` read on the owning project.
#include <cstdint>
#include <vector>

#include "base/command.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "auth/session.hpp"
#include "repo/db.hpp"

namespace kv {

// The project's live subcontracts in reference order, as SubcontractRow.
// An unknown project (for an administrator) gives [].
Result<Json> load_subcontract_rows(Call& call, std::int32_t project_id);
// The same for a caller holding its own connection and session (a report job).
Result<Json> load_subcontract_rows(Connection& conn, const Session& session, std::int32_t project_id);

// One subcontract's list line (SubcontractRow) and its certificate rows
// (ScCertRow, by number), both from one read of its basis.
struct ScStatementRows {
  Json row;
  Json certificates;
};
// Every live subcontract of the project in reference order; the list is read
// once, then each subcontract's basis once.
Result<std::vector<ScStatementRows>> load_subcontract_statements(Connection& conn, const Session& session,
                                                                 std::int32_t project_id);

// SubcontractDetail: row, terms, lines, certificates, payments.
// "Subcontract not found." for a deleted one.
Result<Json> load_subcontract_detail(Call& call, std::int32_t subcontract_id);

// ScCertDetail. "Certificate not found." and "Subcontract not found."; "Project
// not found." when the project went meanwhile.
Result<Json> load_sc_cert_detail(Call& call, std::int32_t cert_id);

}  // namespace kv
