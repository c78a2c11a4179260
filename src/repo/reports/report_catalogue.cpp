/*
 * Holds the reports as one constant table and hands it out either whole or one entry at a time by
 * key. Entries are filled by position, so the three flags at the end must keep the order period,
 * arabic, landscape: "ipc" with true, true, false asks for a payment application, has an Arabic
 * edition and is not landscape. The array's length is written out: one entry too many does not
 * compile, while one too few leaves a blank entry at the end, so the number must change together
 * with the list.
 */
#include "repo/reports/report_catalogue.hpp"

#include <array>

namespace kv {

namespace {

// key, title, group, module, period, arabic, landscape
constexpr std::array<ReportDef, 37> kCatalogue{{
    {"boq", "Bill of quantities", "BOQ", "boq", false, false, true},
    {"boq_summary", "BOQ summary by bill", "BOQ", "boq", false, false, false},
    {"ipc", "Interim payment certificate", "Payment", "payment_applications", true, true, false},
    {"ipc_items", "Payment application — item valuation", "Payment", "payment_applications", true, false, true},
    {"ipc_calendar", "IPA / IPC calendar", "Payment", "ipc_calendar", false, false, true},
    {"payment_log", "Payment log", "Payment", "payment_log", false, false, false},
    {"vo_register", "Variation register", "Change", "variations", false, true, true},
    {"vo_detail", "Variations — line detail", "Change", "variations", false, false, false},
    {"ps_statement", "Provisional and prime cost sums statement", "Change", "ps_sums", false, false, true},
    {"milestones", "Milestone schedule", "Change", "milestone_payments", false, false, false},
    {"engineering", "Engineering services — stage progress", "Change", "engineering_bill", false, false, false},
    {"final_account", "Final account statement", "Change", "variations", false, true, false},
    {"irs", "Inspection request log", "Measure", "measurement", false, false, false},
    {"sheets", "Measurement sheets", "Measure", "measurement", false, false, false},
    {"expenses", "Expenses (actual cost)", "Measure", "expenses", false, false, true},
    {"subcontracts", "Subcontract summary", "Subcontract", "subcontractors", false, false, true},
    {"sc_statements", "Subcontract statements", "Subcontract", "subcontractors", false, false, true},
    {"cash_flow", "Cash flow (gross & net)", "Control", "cash_flow", false, false, true},
    {"earned_value", "Curves & earned value", "Control", "curves", false, false, false},
    {"cvr", "Cost value reconciliation", "Control", "cvr", false, false, true},
    {"cost_report", "Cost report by bill", "Control", "cost_report", false, false, false},
    {"cost_category", "Cost report by cost category", "Control", "cost_report", false, false, false},
    {"health_check", "Schedule health check", "Control", "health_check", false, false, false},
    {"issues", "Issues list", "Control", "thresholds", false, false, false},
    {"reg_risk", "Risk & opportunity register", "Registers", "registers", false, false, true},
    {"reg_claims", "Claims & EOT register", "Registers", "registers", false, false, true},
    {"reg_bonds", "Bonds, guarantees & insurances", "Registers", "registers", false, false, true},
    {"reg_tenders", "Tender register", "Registers", "registers", false, false, true},
    {"reg_clarifications", "Tender clarifications register", "Registers", "registers", false, false, true},
    {"reg_dayworks", "Dayworks register", "Registers", "registers", false, false, true},
    {"reg_contra", "Contra-charges register", "Registers", "registers", false, false, true},
    {"reg_commitments", "Commitments register", "Registers", "registers", false, false, true},
    {"reg_priceadj", "Price adjustment", "Registers", "registers", false, false, true},
    {"notices", "Contractual notices log", "Registers", "notices", false, false, false},
    {"tender", "Tender adjudication", "Pre-contract", "tender", false, false, true},
    {"quotations", "Quotation comparison summary", "Pre-contract", "quotations", false, false, false},
    {"rate_analyses", "Rate analyses", "Pre-contract", "rate_analysis", false, false, false},
}};

}  // namespace

// The span looks straight into the constant table, which lasts as long as the program, so callers
// may keep it and the texts it leads to without copying.
std::span<const ReportDef> report_catalogue() { return kCatalogue; }

// Walks the table from the top and returns the first match, so keys must stay unique or the later
// entry could not be reached. A module is no substitute for the key, as several reports share one:
// "variations" stands for vo_register, vo_detail and final_account.
const ReportDef* find_report(std::string_view key) {
  for (const ReportDef& def : kCatalogue) {
    // The loop variable is a reference, so this is the address of the table's own entry and stays
    // valid after the return; with a copy it would dangle.
    if (def.key == key) return &def;
  }
  // Callers must test for null before using the entry; "IPC" ends here, because only "ipc" is in
  // the table.
  return nullptr;
}

}  // namespace kv
