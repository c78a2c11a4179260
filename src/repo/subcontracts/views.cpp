#include "repo/subcontracts/views.hpp"

#include <nlohmann/json.hpp>

#include "base/opt_json.hpp"
#include "base/type_desc.hpp"
#include "repo/sql.hpp"
#include "repo/subcontracts/subcontracts.hpp"

namespace kv {

namespace {

std::string money(const Decimal& v) { return decimal_text_2dp(v); }

const TypeRegistration kSubcontractRowType{
    record_type("repo::subcontract::SubcontractRow", {{"id", "i32"},
                                                      {"ref", "string"},
                                                      {"package", "string"},
                                                      {"subcontractorId", "i32"},
                                                      {"subcontractor", "string"},
                                                      {"status", "string"},
                                                      {"value", "string"},
                                                      {"linesValue", "string"},
                                                      {"certified", "string"},
                                                      {"paid", "string"},
                                                      {"retentionHeld", "string"},
                                                      {"advancePaid", "string"},
                                                      {"latestCert", "string?"},
                                                      {"overdue", "bool"}})};
const TypeRegistration kScCertRowType{record_type("repo::subcontract::ScCertRow", {{"id", "i32"},
                                                                                   {"no", "i32"},
                                                                                   {"cutoff", "string"},
                                                                                   {"status", "string"},
                                                                                   {"reference", "string"},
                                                                                   {"submittedDate", "string?"},
                                                                                   {"certifiedDate", "string?"},
                                                                                   {"gross", "string"},
                                                                                   {"retention", "string"},
                                                                                   {"recovery", "string"},
                                                                                   {"netCum", "string"},
                                                                                   {"net", "string"},
                                                                                   {"vat", "string"},
                                                                                   {"due", "string"},
                                                                                   {"paid", "string"}})};
const TypeRegistration kScCertLineType{record_type("repo::subcontract::ScCertLine", {{"lineId", "i32"},
                                                                                     {"reference", "string"},
                                                                                     {"description", "string"},
                                                                                     {"unit", "string"},
                                                                                     {"lineQty", "string"},
                                                                                     {"rate", "string"},
                                                                                     {"prevQty", "string"},
                                                                                     {"qtyCum", "string"},
                                                                                     {"thisQty", "string"},
                                                                                     {"amountCum", "string"},
                                                                                     {"over", "bool"}})};

}  // namespace

constexpr std::string_view kStatementHeader =
    "SELECT sc.ref, sc.package, sc.subcontractor_id, x.name, sc.status, sc.pay_days FROM subcontracts sc "
    "JOIN subcontractors x ON x.id = sc.subcontractor_id WHERE sc.id = ?1";

Result<Json> subcontract_row_json(Connection& conn, std::int32_t subcontract_id, const ScCertData& data,
                                  const std::vector<ScCertFigures>& figures, const CalendarDate& today) {
  Statement head = KV_TRY(single(conn, kStatementHeader, subcontract_id));
  const ScStatement s = sc_statement(data.basis, figures, today);
  Json latest = nullptr;
  if (!data.basis.certificates.empty()) {
    const ScBasisCert& last = data.basis.certificates.back();
    latest = "No. " + std::to_string(last.no) + " · " + last.status;
  }
  return Json{{"id", subcontract_id},
              {"ref", head.column_text(0)},
              {"package", head.column_text(1)},
              {"subcontractorId", head.column_int32(2)},
              {"subcontractor", head.column_text(3)},
              {"status", head.column_text(4)},
              {"value", money(s.value)},
              {"linesValue", money(s.lines_value)},
              {"certified", money(s.certified)},
              {"paid", money(s.paid)},
              {"retentionHeld", money(s.retention_held)},
              {"advancePaid", money(s.advance_paid)},
              {"latestCert", latest},
              {"overdue", s.overdue}};
}

Result<Json> subcontract_statement(Connection& conn, std::int32_t subcontract_id, const CalendarDate& today) {
  ScCertData data = KV_TRY(load_sc_cert_basis(conn, subcontract_id));
  return subcontract_row_json(conn, subcontract_id, data, sc_cert_figures(data.basis), today);
}

constexpr std::string_view kTerms =
    "SELECT subcontractor_id, ref, package, value_c, retention_pct_s, retention_limit_pct_s, advance_pct_s, "
    "recovery_pct_s, vat_pct_s, pay_days, mos_pct_s, status FROM subcontracts WHERE id = ?1";

Result<Json> subcontract_terms_json(Connection& conn, std::int32_t subcontract_id) {
  Statement t = KV_TRY(single(conn, kTerms, subcontract_id));
  SubcontractInput in;
  in.id = subcontract_id;
  in.subcontractor_id = t.column_int32(0);
  in.ref = t.column_text(1);
  in.package = t.column_text(2);
  if (!t.is_null(3)) in.value = money_text_from_c(t.column_int64(3));
  in.retention_pct = scaled_column_text(t.column_int64(4));
  in.retention_limit_pct = scaled_column_text(t.column_int64(5));
  in.advance_pct = scaled_column_text(t.column_int64(6));
  in.recovery_pct = scaled_column_text(t.column_int64(7));
  in.vat_pct = scaled_column_text(t.column_int64(8));
  in.pay_days = t.column_int32(9);
  in.mos_pct = scaled_column_text(t.column_int64(10));
  in.status = t.column_text(11);
  return subcontract_input_json(in);
}

Json sc_cert_row_json(const ScCertData& data, const std::vector<ScCertFigures>& figures, std::size_t i) {
  const ScBasisCert& cert = data.basis.certificates[i];
  const ScCertTexts& texts = data.texts[i];
  const ScCertFigures& f = figures[i];
  return Json{{"id", cert.id},
              {"no", cert.no},
              {"cutoff", cert.cutoff},
              {"status", cert.status},
              {"reference", texts.ref},
              {"submittedDate", opt_json(texts.submitted_date)},
              {"certifiedDate", opt_json(cert.certified_date)},
              {"gross", money(f.c)},
              {"retention", money(f.ret)},
              {"recovery", money(f.rec)},
              {"netCum", money(f.net_cum)},
              {"net", money(f.net)},
              {"vat", money(f.vat)},
              {"due", money(f.due)},
              {"paid", money(f.interim_paid.round_dp(2, Rounding::HalfAwayFromZero))}};
}

Json sc_cert_lines_json(const std::vector<ScLine>& lines, const std::map<std::int32_t, Decimal>& current,
                        const std::map<std::int32_t, Decimal>& previous,
                        const std::map<std::int32_t, Decimal>& issued_rates) {
  Json out = Json::array();
  for (const ScLine& line : lines) {
    auto cur = current.find(line.id);
    auto prev = previous.find(line.id);
    const Decimal to_date = cur != current.end() ? cur->second : Decimal();
    const Decimal before = prev != previous.end() ? prev->second : Decimal();
    auto kept = issued_rates.find(line.id);
    const Decimal rate = kept != issued_rates.end() ? kept->second : Decimal::from_s(line.rate_s);
    std::string reference = line.sub_item_code;
    if (line.item_ref) {
      reference = line.sub_item_code.empty() ? *line.item_ref : *line.item_ref + " / " + line.sub_item_code;
    }
    out.push_back(Json{{"lineId", line.id},
                       {"reference", reference},
                       {"description", line.description},
                       {"unit", line.unit},
                       {"lineQty", scaled_text_from_s(line.qty_s)},
                       {"rate", decimal_text(rate)},
                       {"prevQty", decimal_text(before)},
                       {"qtyCum", decimal_text(to_date)},
                       {"thisQty", decimal_text(to_date - before)},
                       {"amountCum", money((to_date * rate).round_dp(2, Rounding::HalfAwayFromZero))},
                       {"over", to_date > Decimal::from_s(line.qty_s)}});
  }
  return out;
}

}  // namespace kv
