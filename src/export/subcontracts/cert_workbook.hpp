#pragma once
// One subcontract certificate as a one-sheet workbook, "Certificate": its
// lines with previous, this-certificate and to-date quantities, then the
// subcontract's terms and running figures as labelled inputs in columns H and
// I, and the lettered summary as formulas over them. The terms and value are
// the certificate's own (as issued while it keeps them), so the formulas
// recalculate to the figures it shows. Every formula carries the figure the
// certificate view computed as its cached result.
#include <filesystem>
#include <string_view>

#include "base/json.hpp"
#include "export/workbook_writer.hpp"

namespace kv {

// `cert` is the certificate's detail record (summary, lines, terms with the
// value, and the figures a to prevNet), `label` "{ref} — {subcontractor} ({package})".
// Decimal texts that do not read count as 0. The file is written only once
// the sheet is complete; the writer's first error is returned.
xlsx::WriteResult<> export_sc_cert_workbook(const Json& cert, std::string_view label,
                                            const std::filesystem::path& path);

}  // namespace kv
