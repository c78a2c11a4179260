#pragma once
// The payment-certificate reports laid out from the valuation views.
#include "domain/report/report_doc.hpp"
#include "repo/periods/period_detail.hpp"

namespace kv {

// Subtitle "No. {no}" (+ " — {ipcRef}" when there is one) and the fields
// Certificate no., Cut-off, Status, Contract sum (grouped, two decimals).
void layout_certificate_header(ReportDoc& doc, const PeriodDetail& detail);

// The interim payment certificate: the header above, then the twelve lettered
// lines, applied against certified, with D, Hc and J bold and no total row.
void layout_ipc(ReportDoc& doc, const PeriodDetail& detail);

}  // namespace kv
