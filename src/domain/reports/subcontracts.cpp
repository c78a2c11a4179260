/*
 * Turns the JSON rows of the subcontract list and of its certificates into blocks appended to a
 * ReportDoc. Cells are read by key through small readers that give an empty text when a key is
 * missing or holds another type, so an incomplete row still lays out. Both layouts collect their
 * rows first and hand them to make_table_with_total; the statement layout then blanks three total
 * cells before it moves the table into the document.
 */
#include "domain/reports/subcontracts.hpp"

#include <string>

#include "domain/status_labels.hpp"

namespace kv {

namespace {

using K = ReportColKind;

// Cells are matched to columns by position, so this order must stay that of the row built in
// layout_subcontracts.
const ReportColumnSpec kSubcontractSummaryColumns{{"Ref.", K::Text},     {"Subcontractor", K::Text}, {"Package", K::Text},
                                       {"Status", K::Text},   {"Value", K::Money},        {"Certified", K::Money},
                                       {"Paid", K::Money},    {"Retention held", K::Money}, {"Latest", K::Text}};

// Positions matter twice: for the row built in layout_sc_statements and for the total cells it
// clears by index.
const ReportColumnSpec kCertColumns{{"No.", K::Text},         {"Cut-off", K::Date},  {"Status", K::Text},
                                    {"Gross", K::Money},      {"Retention", K::Money}, {"Recovery", K::Money},
                                    {"Net", K::Money},        {"VAT", K::Money},     {"Due", K::Money},
                                    {"Paid", K::Money}};

// The text under `key`; empty for a missing key, null or a value that is not a text.
std::string text_at(const Json& record, const char* key) {
  auto it = record.find(key);
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only a JSON integer gives text: 3 becomes "3", while 3.0, the text "3" or null gives an empty
// cell.
std::string whole_number(const Json& record, const char* key) {
  auto it = record.find(key);
  return it != record.end() && it->is_number_integer() ? std::to_string(it->get<long long>()) : std::string();
}

}  // namespace

void layout_subcontracts(ReportDoc& doc, const Json& rows) {
  std::vector<ReportRow> out;
  out.reserve(rows.size());
  for (const Json& r : rows) {
    // Amounts must arrive as JSON texts; a JSON number under "value" would give an empty cell,
    // because text_at accepts strings only.
    out.push_back({text_at(r, "ref"), text_at(r, "subcontractor"), text_at(r, "package"), status_label(StatusKind::Subcontract, text_at(r, "status")), text_at(r, "value"),
                   text_at(r, "certified"), text_at(r, "paid"), text_at(r, "retentionHeld"), text_at(r, "latestCert")});
  }
  doc.blocks.push_back(make_table_with_total(kSubcontractSummaryColumns, std::move(out)));
}

void layout_sc_statements(ReportDoc& doc, const std::vector<ScStatementSource>& statements) {
  for (const ScStatementSource& s : statements) {
    // Both pointers of a source default to null and are dereferenced directly, so the caller must
    // set them.
    const Json& r = *s.row;
    doc.blocks.push_back(
        ReportHeading{text_at(r, "ref") + " — " + text_at(r, "subcontractor") + " (" + text_at(r, "package") + ")"});
    doc.blocks.push_back(ReportFields{{{"Value", group_thousands(text_at(r, "value"), true)},
                                       {"Retention held", group_thousands(text_at(r, "retentionHeld"), true)}}});
    std::vector<ReportRow> rows;
    rows.reserve(s.certificates->size());
    for (const Json& c : *s.certificates) {
      rows.push_back({whole_number(c, "no"), text_at(c, "cutoff"), status_label(StatusKind::SubcontractCertificate, text_at(c, "status")), text_at(c, "gross"),
                      text_at(c, "retention"), text_at(c, "recovery"), text_at(c, "net"), text_at(c, "vat"), text_at(c, "due"),
                      text_at(c, "paid")});
    }
    ReportTable table = make_table_with_total(kCertColumns, std::move(rows));
    // The total may be absent, hence the test. Indices 3, 4 and 5 are Gross, Retention and
    // Recovery; Net to Paid (6 to 9) keep their sums.
    if (table.total) {
      for (std::size_t i : {3u, 4u, 5u}) (*table.total)[i].clear();
    }
    doc.blocks.push_back(std::move(table));
  }
}

}  // namespace kv
