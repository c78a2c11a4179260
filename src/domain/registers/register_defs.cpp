/*
 * Builds the table of built-in registers and answers lookups by register key and column key.
 * build() fills a vector, register_defs() keeps it for the life of the program, and register_def()
 * hands out pointers into it. Keys, statuses and select options are more than display text:
 * register_rows.cpp compares rows with the same literals to choose formulas and flags, so a rename
 * here must be made there too.
 */
#include "domain/registers/register_defs.hpp"

namespace kv {

namespace {

using K = ColKind;

// A computed column is skipped by check_register_inputs, so text sent for it is not taken over;
// its value comes from register_computed_values.
ColDef col(std::string_view key, std::string_view label, ColKind kind, bool computed = false) {
  return ColDef{key, label, kind, computed, {}};
}
// canonical_input compares the options exactly, upper and lower case included, and the matching
// text is what gets stored.
ColDef choice(std::string_view key, std::string_view label, std::vector<std::string_view> options) {
  return ColDef{key, label, K::Select, false, std::move(options)};
}

// Order matters inside a register as well: register_row_date looks at the first date column that
// is not computed, so moving date columns changes the date of a row.
std::vector<RegisterDef> build() {
  std::vector<RegisterDef> d;
  // With p and i limited to 1 to 5 the score runs from 1 to 25, and row_flag marks a row from 15
  // up. An impact of 20000 at 25 % gives an emv of 5000.00.
  d.push_back({"risk", "Risk & opportunity", "R-", {"Open", "Mitigating", "Closed", "Occurred"},
               {choice("type", "Type", {"Risk", "Opportunity"}), col("description", "Description", K::Long),
                col("category", "Category", K::Text), col("owner", "Owner", K::Text),
                choice("p", "P (1-5)", {"1", "2", "3", "4", "5"}), choice("i", "I (1-5)", {"1", "2", "3", "4", "5"}),
                col("score", "Score", K::Int, true), col("impact", "Impact value", K::Money),
                col("prob", "Prob. %", K::Pct), col("emv", "EMV", K::Money, true),
                col("response", "Response / mitigation", K::Long)}});
  // event_date comes first among the dates and so dates the row. time_bar is a date too, but being
  // computed it is passed over.
  d.push_back({"claims", "Claims & EOT", "CL-",
               {"Draft", "Notified", "Submitted", "Under assessment", "Agreed", "Rejected", "Closed"},
               {col("event", "Event / claim", K::Long), col("clause", "Clause", K::Text),
                col("event_date", "Event date", K::Date), col("notice_date", "Notice date", K::Date),
                col("time_bar", "Time-bar", K::Date, true), col("eot_claimed", "EOT claimed (d)", K::Int),
                col("eot_granted", "EOT granted (d)", K::Int), col("claimed", "Claimed", K::Money),
                col("assessed", "Assessed", K::Money), col("agreed", "Agreed", K::Money)}});
  // The row is dated by issued, while days_to_expiry and the flag follow expiry.
  d.push_back({"bonds", "Bonds, guarantees & insurances", "BG-", {"Active", "Extended", "Released", "Expired"},
               {choice("type", "Type",
                       {"Performance bond", "Advance payment guarantee", "Retention bond", "Bid bond",
                        "Contractor's all risks", "Third-party liability", "Workmen's compensation", "Other"}),
                col("issuer", "Bank / insurer", K::Text), col("amount", "Amount", K::Money),
                col("issued", "Issued", K::Date), col("expiry", "Expiry", K::Date),
                col("days_to_expiry", "Days to expiry", K::Int, true), col("notes", "Notes", K::Long)}});
  // "Received" and "Pricing" are the statuses in which row_flag still warns of a near closing
  // date.
  d.push_back({"tenders", "Tender register (bid / no-bid)", "T-",
               {"Received", "Pricing", "Submitted", "Won", "Lost", "Declined"},
               {col("tender", "Tender / project", K::Text), col("client", "Client", K::Text),
                col("consultant", "Consultant", K::Text), col("location", "Location", K::Text),
                col("estimated", "Estimated value", K::Money), col("received", "Received", K::Date),
                col("closing", "Closing", K::Date), col("days_to_close", "Days to close", K::Int, true),
                choice("decision", "Bid / no-bid", {"Bid", "No-bid", "Pending"}), col("reason", "Reason", K::Long),
                col("price", "Price submitted", K::Money), col("margin", "Margin %", K::Pct)}});
  // days_open stops at the answered date, but the flag for a long wait also needs the status
  // "Open".
  d.push_back({"clarifications", "Tender clarifications, addenda & qualifications", "Q-",
               {"Open", "Answered", "Closed"},
               {choice("type", "Type", {"Clarification", "Addendum", "Qualification"}),
                col("subject", "Subject / question", K::Long), col("raised", "Raised", K::Date),
                col("response", "Response", K::Long), col("answered", "Answered", K::Date),
                col("days_open", "Days open", K::Int, true), col("price_impact", "Price impact", K::Money)}});
  // The add-on is a percentage on top of labour, plant and materials: 10 means 110 % of their sum.
  d.push_back({"dayworks", "Dayworks", "DW-", {"Draft", "Submitted", "Signed", "Certified", "Rejected"},
               {col("date", "Date", K::Date), col("work", "Work done", K::Long), col("labour", "Labour", K::Money),
                col("plant", "Plant", K::Money), col("materials", "Materials", K::Money),
                col("addon", "Add-on %", K::Pct), col("total", "Total", K::Money, true),
                choice("signed", "Signed by engineer", {"Yes", "No"}), col("in_ipc", "In IPC", K::Text)}});
  // No column is computed and row_flag has no case for this key, so rows show just their stored
  // values; amount is still totalled.
  d.push_back({"contra", "Contra-charges & back-charges", "CC-",
               {"Proposed", "Agreed", "Deducted", "Disputed", "Withdrawn"},
               {col("date", "Date", K::Date), col("party", "Subcontractor / supplier", K::Text),
                col("reason", "Reason", K::Long), col("amount", "Amount", K::Money),
                col("deducted_in", "Deducted in", K::Text)}});
  // uninvoiced is committed less invoiced; paid plays no part in it.
  d.push_back({"commitments", "Commitments (POs & subcontract orders)", "PO-",
               {"Open", "Partly invoiced", "Invoiced", "Closed", "Cancelled"},
               {col("party", "Supplier / subcontractor", K::Text), col("description", "Description", K::Long),
                col("cost_code", "Cost code", K::Text), col("order_date", "Order date", K::Date),
                col("committed", "Committed", K::Money), col("invoiced", "Invoiced", K::Money),
                col("paid", "Paid", K::Money), col("uninvoiced", "Uninvoiced", K::Money, true)}});
  // There is no date column, so these rows have no row date. The columns ending in "o" are the
  // bases that price_adjustment divides by. pn is a Number and stays out of the totals, which add
  // up Money columns.
  d.push_back({"priceadj", "Price adjustment (cl. 13.8)", "PA-", {"Draft", "Submitted", "Certified"},
               {col("period", "Period", K::Text), col("value", "Value of work", K::Money),
                col("lo", "Labour base", K::Number), col("ln", "Labour current", K::Number),
                col("eo", "Plant & fuel base", K::Number), col("en", "Plant & fuel current", K::Number),
                col("mo", "Materials base", K::Number), col("mn", "Materials current", K::Number),
                col("pn", "Factor Pn", K::Number, true), col("adjustment", "Adjustment", K::Money, true)}});
  return d;
}

}  // namespace

// The local static is built on the first call, and the language makes that safe when several
// threads arrive together. The vector is not changed afterwards, so spans and pointers into it
// stay valid.
std::span<const RegisterDef> register_defs() {
  static const std::vector<RegisterDef> defs = build();
  return defs;
}

const RegisterDef* register_def(std::string_view key) {
  // Bound by reference, because the returned address must be that of the element in the table, not
  // of a copy.
  for (const RegisterDef& def : register_defs()) {
    if (def.key == key) return &def;
  }
  return nullptr;
}

// The result points into def.cols and lives only as long as the definition passed in.
const ColDef* find_col(const RegisterDef& def, std::string_view key) {
  for (const ColDef& c : def.cols) {
    if (c.key == key) return &c;
  }
  return nullptr;
}

}  // namespace kv
