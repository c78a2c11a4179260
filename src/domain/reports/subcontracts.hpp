#pragma once
// The subcontract reports laid out from the subcontract list and each
// subcontract's certificate rows (their wire forms: SubcontractRow, ScCertRow).
#include <vector>

#include "base/json.hpp"
#include "domain/reports/report_doc.hpp"

namespace kv {

// Ref. … Latest, one row per subcontract, with the totals of the money columns.
void layout_subcontracts(ReportDoc& doc, const Json& rows);

struct ScStatementSource {
  const Json* row = nullptr;           // SubcontractRow
  const Json* certificates = nullptr;  // list<ScCertRow>
};

// Per subcontract: heading "ref — subcontractor (package)", the fields "Value"
// and "Retention held" (grouped, two decimals), and the certificates (No. …
// Paid) whose total row leaves Gross, Retention and Recovery empty.
void layout_sc_statements(ReportDoc& doc, const std::vector<ScStatementSource>& statements);

}  // namespace kv
