#pragma once
// A stored audit run as a report document, and its export as the report PDF
// or as a findings workbook.
#include <cstdint>
#include <string>

#include "base/command.hpp"
#include "base/result.hpp"
#include "domain/reports/report_doc.hpp"

namespace kv::audit {

// The run (as load_audit_run reads it, with its refusals) as the report
// "Commercial audit report" of its project, dated today: the cut-off and total
// at risk, the narrative when it is not blank, the summary by family, then one
// section per family with findings. `lang` exactly "ar" gives the Arabic edition.
Result<ReportDoc> build_audit_report(Call& call, std::int32_t run_id, const std::string& lang);

// Writes the run to `path` (checked first): with `format` exactly "xlsx" the
// findings workbook ("Could not write the workbook: …"), with any other the
// report PDF in `lang` with the user's page setup (the renderer's or the file
// system's text as a database error). Records nothing in the exports log.
Result<void> export_audit_run(Call& call, std::int32_t run_id, const std::string& format, const std::string& lang,
                              const std::string& path);

}  // namespace kv::audit
