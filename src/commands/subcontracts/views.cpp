// The subcontract views: the project's list, one subcontract, one certificate.
#include "commands/subcontracts/views.hpp"

#include <nlohmann/json.hpp>

#include "auth/gate.hpp"
#include "base/type_desc.hpp"
#include "commands/families.hpp"
#include "repo/project_version.hpp"
#include "repo/subcontracts/certificates.hpp"
#include "repo/sql.hpp"
#include "repo/subcontracts/views.hpp"
#include "repo/subcontracts/subcontracts.hpp"
#include "repo/valuation/periods_view.hpp"

namespace kv {

namespace {

const TypeRegistration kSubcontractDetailType{
    record_type("repo::subcontract::SubcontractDetail", {{"row", "SubcontractRow"},
                                                         {"terms", "SubcontractInput"},
                                                         {"lines", "list<ScLine>"},
                                                         {"certificates", "list<ScCertRow>"},
                                                         {"payments", "list<ScPayment>"}})};
const TypeRegistration kScCertDetailType{record_type("repo::subcontract::ScCertDetail", {{"summary", "ScCertRow"},
                                                                                         {"subcontractId", "i32"},
                                                                                         {"mos", "string"},
                                                                                         {"ded", "string"},
                                                                                         {"dedNote", "string"},
                                                                                         {"a", "string"},
                                                                                         {"b", "string"},
                                                                                         {"c", "string"},
                                                                                         {"ret", "string"},
                                                                                         {"adv", "string"},
                                                                                         {"rec", "string"},
                                                                                         {"dedCum", "string"},
                                                                                         {"prevNet", "string"},
                                                                                         {"lines", "list<ScCertLine>"},
                                                                                         {"editable", "bool"},
                                                                                         {"version", "i32"}})};

constexpr std::string_view kProjectSubcontracts =
    "SELECT id FROM subcontracts WHERE project_id = ?1 AND deleted_at IS NULL ORDER BY ref";

// The detail from one basis; `lines` and the figures are handed back for the certificate view.
struct DetailParts {
  Json detail;
  ScCertData data;
  std::vector<ScCertFigures> figures;
  std::vector<ScLine> lines;
};

Result<DetailParts> detail_parts(Connection& conn, std::int32_t subcontract_id) {
  DetailParts parts;
  Json terms = KV_TRY(subcontract_terms_json(conn, subcontract_id));
  parts.data = KV_TRY(load_sc_cert_basis(conn, subcontract_id));
  parts.figures = sc_cert_figures(parts.data.basis);
  Json certificates = Json::array();
  for (std::size_t i = 0; i < parts.figures.size(); ++i) {
    certificates.push_back(sc_cert_row_json(parts.data, parts.figures, i));
  }
  Json payments = Json::array();
  for (const ScPaymentRow& p : KV_TRY(load_sc_payments(conn, subcontract_id))) payments.push_back(sc_payment_row_json(p));
  Json row = KV_TRY(subcontract_row_json(conn, subcontract_id, parts.data, parts.figures, valuation_today()));
  parts.lines = KV_TRY(load_sc_lines(conn, subcontract_id));
  Json lines = Json::array();
  for (const ScLine& l : parts.lines) lines.push_back(sc_line_json(l));
  parts.detail = Json{{"row", std::move(row)},
                      {"terms", std::move(terms)},
                      {"lines", std::move(lines)},
                      {"certificates", std::move(certificates)},
                      {"payments", std::move(payments)}};
  return parts;
}

Result<Json> list_subcontracts_command(Call& call) { return load_subcontract_rows(call, call.args.integer("projectId")); }
Result<Json> get_subcontract_command(Call& call) { return load_subcontract_detail(call, call.args.integer("id")); }
Result<Json> get_sc_cert_command(Call& call) { return load_sc_cert_detail(call, call.args.integer("id")); }

}  // namespace

Result<Json> load_subcontract_rows(Call& call, std::int32_t project_id) {
  return load_subcontract_rows(*call.gate->connection, call.gate->session, project_id);
}

namespace {

Result<std::vector<std::int32_t>> project_subcontract_ids(Connection& conn, const Session& session,
                                                          std::int32_t project_id) {
  if (auto allowed = require_access(conn, session, "subcontractors", Level::Read, project_id); !allowed) {
    return fail(map_auth_error(allowed.error()));
  }
  std::vector<std::int32_t> ids;
  Statement stmt = KV_TRY(bound(conn, kProjectSubcontracts, project_id));
  while (KV_TRY(next_row(stmt))) ids.push_back(stmt.column_int32(0));
  return ids;
}

}  // namespace

Result<Json> load_subcontract_rows(Connection& conn, const Session& session, std::int32_t project_id) {
  const std::vector<std::int32_t> ids = KV_TRY(project_subcontract_ids(conn, session, project_id));
  const CalendarDate today = valuation_today();
  Json out = Json::array();
  for (std::int32_t id : ids) out.push_back(KV_TRY(subcontract_statement(conn, id, today)));
  return out;
}

Result<std::vector<ScStatementRows>> load_subcontract_statements(Connection& conn, const Session& session,
                                                                 std::int32_t project_id) {
  const std::vector<std::int32_t> ids = KV_TRY(project_subcontract_ids(conn, session, project_id));
  const CalendarDate today = valuation_today();
  std::vector<ScStatementRows> out;
  out.reserve(ids.size());
  for (std::int32_t id : ids) {
    const ScCertData data = KV_TRY(load_sc_cert_basis(conn, id));
    const std::vector<ScCertFigures> figures = sc_cert_figures(data.basis);
    ScStatementRows rows{KV_TRY(subcontract_row_json(conn, id, data, figures, today)), Json::array()};
    for (std::size_t i = 0; i < figures.size(); ++i) rows.certificates.push_back(sc_cert_row_json(data, figures, i));
    out.push_back(std::move(rows));
  }
  return out;
}

Result<Json> load_subcontract_detail(Call& call, std::int32_t subcontract_id) {
  Connection& conn = *call.gate->connection;
  std::int32_t project_id = KV_TRY(subcontract_project(conn, subcontract_id));
  KV_CHECK(require_project_access(*call.gate, "subcontractors", Level::Read, project_id));
  return std::move(KV_TRY(detail_parts(conn, subcontract_id)).detail);
}

Result<Json> load_sc_cert_detail(Call& call, std::int32_t cert_id) {
  Connection& conn = *call.gate->connection;
  std::int32_t subcontract_id = KV_TRY(sc_cert_subcontract(conn, cert_id));
  std::int32_t project_id = KV_TRY(subcontract_project(conn, subcontract_id));
  KV_CHECK(require_project_access(*call.gate, "subcontractors", Level::Read, project_id));
  DetailParts parts = KV_TRY(detail_parts(conn, subcontract_id));
  const auto& certs = parts.data.basis.certificates;
  std::size_t k = 0;
  while (k < certs.size() && certs[k].id != cert_id) ++k;
  if (k == certs.size()) return fail(CommandError::not_found(kScCertNotFound));
  static const std::map<std::int32_t, Decimal> kNone;
  const auto& previous = k > 0 ? certs[k - 1].qty_cum : kNone;
  const ScCertFigures& f = parts.figures[k];
  const ScCertTexts& texts = parts.data.texts[k];
  std::int32_t version = KV_TRY(project_version(conn, project_id));
  auto money = [](const Decimal& v) { return decimal_text_2dp(v); };
  return Json{{"summary", parts.detail["certificates"][k]},
              {"subcontractId", subcontract_id},
              {"mos", money_text_from_c(texts.mos_c)},
              {"ded", money_text_from_c(texts.ded_c)},
              {"dedNote", texts.ded_note},
              {"a", money(f.a)},
              {"b", money(f.b)},
              {"c", money(f.c)},
              {"ret", money(f.ret)},
              {"adv", money(f.adv)},
              {"rec", money(f.rec)},
              {"dedCum", money(f.ded_cum)},
              {"prevNet", money(f.prev_net)},
              {"lines", sc_cert_lines_json(parts.lines, certs[k].qty_cum, previous, certs[k].issued_rates)},
              {"editable", certs[k].status == "draft" || certs[k].status == "submitted"},
              {"version", version}};
}

void add_subcontract_view_commands(CommandList& t) {
  t.push_back({.name = "list_subcontracts", .params = {{"projectId", "i32"}},
               .result = "list<SubcontractRow>",
               .body = list_subcontracts_command});
  t.push_back({.name = "get_subcontract", .params = {{"id", "i32"}}, .result = "SubcontractDetail",
               .body = get_subcontract_command});
  t.push_back({.name = "get_sc_cert", .params = {{"id", "i32"}}, .result = "ScCertDetail",
               .body = get_sc_cert_command});
}

}  // namespace kv
