/*
 * Builds the display records of a subcontract from a loaded certificate basis and the figures
 * computed from it. Certificates, their texts and their figures are matched by position, so all
 * three must come from the same load. subcontract_statement loads and computes afresh and then
 * hands over to subcontract_row, while a caller that already holds both can call subcontract_row
 * directly. Certificate rows and lines are assembled from memory alone, without a query.
 */
#include "repo/subcontracts/views.hpp"

#include <nlohmann/json.hpp>

#include "base/type_desc.hpp"
#include "repo/sql.hpp"
#include "repo/subcontracts/subcontracts.hpp"

namespace kv {

namespace {

// Nothing refers to these constants by name; constructing them at static initialization is their
// whole purpose, so they are not dead code.
const TypeRegistration kSubcontractRowType{described_type<SubcontractRow>()};
const TypeRegistration kScCertRowType{described_type<ScCertRow>()};
const TypeRegistration kScCertLineType{described_type<ScCertLine>()};

}  // namespace

// The inner join makes a missing pool entry look the same as an unknown id: no row. The id is the
// only condition, so the caller decides beforehand whether the subcontract may be shown.
constexpr std::string_view kStatementHeader =
    "SELECT sc.ref, sc.package, sc.subcontractor_id, x.name, sc.status, sc.pay_days FROM subcontracts sc "
    "JOIN subcontractors x ON x.id = sc.subcontractor_id WHERE sc.id = ?1";

Result<SubcontractRow> subcontract_row(Connection& conn, std::int32_t subcontract_id, const ScCertData& data,
                                       const std::vector<ScCertFigures>& figures, const CalendarDate& today) {
  Statement head = KV_TRY(single(conn, kStatementHeader, subcontract_id));
  const ScStatement s = sc_statement(data.basis, figures, today);
  std::optional<std::string> latest;
  // back() on an empty vector is undefined, hence the test; without certificates the field stays
  // empty. "Latest" means last in the basis, so it depends on the order in which the certificates
  // were loaded.
  if (!data.basis.certificates.empty()) {
    const ScBasisCert& last = data.basis.certificates.back();
    latest = "No. " + std::to_string(last.no) + " · " + last.status;
  }
  return SubcontractRow{.id = subcontract_id,
                        .ref = head.column_text(0),
                        .package = head.column_text(1),
                        .subcontractor_id = head.column_int32(2),
                        .subcontractor = head.column_text(3),
                        .status = head.column_text(4),
                        .value = s.value,
                        .lines_value = s.lines_value,
                        .certified = s.certified,
                        .paid = s.paid,
                        .retention_held = s.retention_held,
                        .advance_paid = s.advance_paid,
                        .latest_cert = std::move(latest),
                        .overdue = s.overdue};
}

Result<SubcontractRow> subcontract_statement(Connection& conn, std::int32_t subcontract_id, const CalendarDate& today) {
  ScCertData data = KV_TRY(load_sc_cert_basis(conn, subcontract_id));
  return subcontract_row(conn, subcontract_id, data, sc_cert_figures(data.basis), today);
}

// The columns stand in the order of the fields in Describe<SubcontractInput>, from id to status;
// change both lists together.
constexpr std::string_view kSubcontractTerms =
    "SELECT id, subcontractor_id, ref, package, value_c, retention_pct_s, retention_limit_pct_s, advance_pct_s, "
    "recovery_pct_s, vat_pct_s, pay_days, mos_pct_s, status FROM subcontracts WHERE id = ?1";

Result<SubcontractInput> subcontract_terms(Connection& conn, std::int32_t subcontract_id) {
  Statement t = KV_TRY(single(conn, kSubcontractTerms, subcontract_id));
  return read_row<SubcontractInput>(t);
}

// The index is not checked: i must be below the size of certificates, texts and figures alike.
ScCertRow sc_cert_row(const ScCertData& data, const std::vector<ScCertFigures>& figures, std::size_t i) {
  const ScBasisCert& cert = data.basis.certificates[i];
  const ScCertTexts& texts = data.texts[i];
  const ScCertFigures& f = figures[i];
  // Only the paid sum is rounded here, half away from zero, so 10.005 becomes 10.01; the other
  // figures are taken over as computed.
  return ScCertRow{.id = cert.id,
                   .no = cert.no,
                   .cutoff = cert.cutoff,
                   .status = cert.status,
                   .reference = texts.ref,
                   .submitted_date = texts.submitted_date,
                   .certified_date = cert.certified_date,
                   .gross = f.c,
                   .retention = f.ret,
                   .recovery = f.rec,
                   .net_cum = f.net_cum,
                   .net = f.net,
                   .vat = f.vat,
                   .due = f.due,
                   .paid = f.interim_paid.round_dp(2, Rounding::HalfAwayFromZero)};
}

// The subcontract's lines drive the result and its order; a map entry whose id is not among them
// is ignored.
std::vector<ScCertLine> sc_cert_lines(const std::vector<ScLine>& lines, const std::map<std::int32_t, Decimal>& current,
                                      const std::map<std::int32_t, Decimal>& previous,
                                      const std::map<std::int32_t, Decimal>& issued_rates) {
  std::vector<ScCertLine> out;
  out.reserve(lines.size());
  for (const ScLine& line : lines) {
    auto cur = current.find(line.id);
    auto prev = previous.find(line.id);
    // A line absent from a map falls back to a default Decimal instead of being skipped, so
    // unmeasured lines still get a row.
    const Decimal to_date = cur != current.end() ? cur->second : Decimal();
    const Decimal before = prev != previous.end() ? prev->second : Decimal();
    auto kept = issued_rates.find(line.id);
    // The issued rate wins over the line's present one, so a later rate change does not alter what
    // an issued certificate shows.
    const Decimal rate = kept != issued_rates.end() ? kept->second : Decimal::from_s(line.rate_s);
    // Item "B2" with sub-item "a" gives "B2 / a"; if one of them is missing the other stands
    // alone, and with neither the reference is empty.
    std::string reference = line.sub_item_code;
    if (line.item_ref) {
      reference = line.sub_item_code.empty() ? *line.item_ref : *line.item_ref + " / " + line.sub_item_code;
    }
    // With a line quantity of 10, 8 before, 10.5 to date and a rate of 2.01, this_qty is 2.5,
    // amount_cum is 21.105 rounded to 21.11, and over is true. Exactly 10 to date would not count
    // as over.
    out.push_back(ScCertLine{.line_id = line.id,
                             .reference = std::move(reference),
                             .description = line.description,
                             .unit = line.unit,
                             .line_qty_s = line.qty_s,
                             .rate = rate,
                             .prev_qty = before,
                             .qty_cum = to_date,
                             .this_qty = to_date - before,
                             .amount_cum = (to_date * rate).round_dp(2, Rounding::HalfAwayFromZero),
                             .over = to_date > Decimal::from_s(line.qty_s)});
  }
  return out;
}

}  // namespace kv
