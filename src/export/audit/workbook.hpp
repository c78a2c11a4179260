#pragma once
// A commercial audit run as a one-sheet workbook of its findings, with a live
// total that leaves out the information-only ones.
#include <filesystem>

#include "domain/audit/records.hpp"
#include "export/workbook_writer.hpp"

namespace kv {

// Sheet "Findings": title "Commercial audit — cut-off {cutoff}", the headers,
// one row per finding in the run's order from row 3 (family label, severity,
// item reference, text, fix, amount at risk, 1 for information only else 0);
// with findings, one empty row and then "Total at risk" with
// SUMPRODUCT(F3:Fn,1-G3:Gn) holding the run's total as its result. The first
// writer error ends the export and leaves any old file as it was.
xlsx::WriteResult<> export_audit_workbook(const audit::AuditRun& run, const std::filesystem::path& path);

}  // namespace kv
