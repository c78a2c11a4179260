#pragma once
// The payment-certificate reports laid out from the valuation views.
#include "domain/reports/report_doc.hpp"
#include "domain/valuation/period_records.hpp"

namespace kv {

// Subtitle "No. {no}" (+ " — {ipcRef}" when there is one) and the fields
// Certificate no., Cut-off, Status, Contract sum (grouped, two decimals).
void layout_certificate_header(ReportDoc& doc, const PeriodDetail& detail);

// The interim payment certificate: the header above, then the twelve lettered
// lines, applied against certified, with D, Hc and J bold and no total row.
void layout_ipc(ReportDoc& doc, const PeriodDetail& detail);

// The certificate item by item: the header above, then every item (Item …
// Certified) with the summary items bold and a total of the leaf items only.
void layout_ipc_items(ReportDoc& doc, const PeriodDetail& detail);

// Every application with its due dates, status and amounts, with a total row.
void layout_ipc_calendar(ReportDoc& doc, const PeriodsView& view);

// The payments received ("IPC {no}" of their application, empty when it is
// gone), then "Status by certificate" for every application with an amount due.
void layout_payment_log(ReportDoc& doc, const PeriodsView& view, const std::vector<Payment>& payments);

}  // namespace kv
