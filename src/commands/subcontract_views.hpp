#pragma once
// The three read-only records of the subcontract window, for the commands that
// show them and for other families that need the same figures (the
// certificate workbook, for one). Each checks read access to `subcontractors`
// with project membership on the owning project itself, after its owner
// lookups, and recomputes every figure.
#include <cstdint>

#include "base/command.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace kv {

// The project's live subcontracts in reference order, as SubcontractRow.
// An unknown project (for an administrator) gives [].
Result<Json> load_subcontract_rows(Call& call, std::int32_t project_id);

// SubcontractDetail: row, terms, lines, certificates, payments.
// "Subcontract not found." before the access check.
Result<Json> load_subcontract_detail(Call& call, std::int32_t subcontract_id);

// ScCertDetail. "Certificate not found." and "Subcontract not found." before
// the access check; "Project not found." when the project went meanwhile.
Result<Json> load_sc_cert_detail(Call& call, std::int32_t cert_id);

}  // namespace kv
