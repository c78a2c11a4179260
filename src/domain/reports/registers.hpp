#pragma once
// The register, notice and issue reports: one table each, laid out from the
// register view, the notice list and the issue list.
#include <vector>

#include "domain/registers/notices.hpp"
#include "domain/registers/register_defs.hpp"
#include "domain/registers/register_rows.hpp"
#include "domain/reports/report_doc.hpp"
#include "domain/control/issue_records.hpp"

namespace kv {

// The register's columns in definition order without its long texts, except
// those under "work", "event", "reason", "subject" and "description"; the
// report columns are "Ref.", these, then "Status".
std::vector<const ColDef*> register_report_columns(const RegisterDef& def);
ReportColKind register_report_kind(ColKind kind);

// The rows in view order. With at least one row and one money column, the total
// row: "Total", the view's totals under the money columns, empty elsewhere.
void layout_register(ReportDoc& doc, const RegisterView& view);

// No. … Status; "Sent" is empty for a draft.
void layout_notices(ReportDoc& doc, const std::vector<Notice>& notices);

// Level … Raised, without resolved and closed issues; "Raised" is the date of
// the creation time.
void layout_issues(ReportDoc& doc, const std::vector<control::IssueRow>& issues);

}  // namespace kv
