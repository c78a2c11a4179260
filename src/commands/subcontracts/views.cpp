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

// Everything is worked out again at each load by detail_parts; nothing in it is kept between
// calls.
struct SubcontractDetail {
  SubcontractRow row;
  SubcontractInput terms;
  std::vector<ScLine> lines;
  std::vector<ScCertRow> certificates;
  std::vector<ScPaymentRow> payments;
};

// One certificate with its subcontract's figures; money to the cent.
struct ScCertDetail {
  // The same row that the subcontract's certificate list shows, taken from the same position, so
  // the list and the single view cannot disagree.
  ScCertRow summary;
  std::int32_t subcontract_id = 0;
  // These two are integers from the certificate's texts and are turned into money text at output.
  // The Decimals below are copied from its computed figures.
  std::int64_t mos_c = 0;
  std::int64_t ded_c = 0;
  std::string ded_note;
  Decimal a, b, c, ret, adv, rec, ded_cum, prev_net;
  std::vector<ScCertLine> lines;
  ScCertTerms terms;
  // True while the status is draft or submitted; any other status gives false.
  bool editable = false;
  // The project's version, not one of the certificate's own.
  std::int32_t version = 0;
};

}  // namespace

template <>
struct Describe<SubcontractDetail> {
  using T = SubcontractDetail;
  static constexpr std::string_view path = "repo::subcontract::SubcontractDetail";
  static constexpr auto fields = std::tuple{Field{"row", &T::row}, Field{"terms", &T::terms},
                                            Field{"lines", &T::lines}, Field{"certificates", &T::certificates},
                                            Field{"payments", &T::payments}};
};
template <>
struct Describe<ScCertDetail> {
  using T = ScCertDetail;
  using Money = AsText<decimal_text_2dp>;
  static constexpr std::string_view path = "repo::subcontract::ScCertDetail";
  // The names here are the JSON keys and differ from the members where those have underscores or a
  // `_c` ending: `mos_c` goes out as `mos`, `prev_net` as `prevNet`. Renaming a key changes what
  // the front end receives; renaming a member does not.
  static constexpr auto fields = std::tuple{Field{"summary", &T::summary},
                                            Field{"subcontractId", &T::subcontract_id},
                                            Field{"mos", &T::mos_c, {}, AsText<money_text_from_c>{}},
                                            Field{"ded", &T::ded_c, {}, AsText<money_text_from_c>{}},
                                            Field{"dedNote", &T::ded_note},
                                            Field{"a", &T::a, {}, Money{}},
                                            Field{"b", &T::b, {}, Money{}},
                                            Field{"c", &T::c, {}, Money{}},
                                            Field{"ret", &T::ret, {}, Money{}},
                                            Field{"adv", &T::adv, {}, Money{}},
                                            Field{"rec", &T::rec, {}, Money{}},
                                            Field{"dedCum", &T::ded_cum, {}, Money{}},
                                            Field{"prevNet", &T::prev_net, {}, Money{}},
                                            Field{"lines", &T::lines},
                                            Field{"terms", &T::terms},
                                            Field{"editable", &T::editable},
                                            Field{"version", &T::version}};
};

namespace {

const TypeRegistration kSubcontractDetailType{described_type<SubcontractDetail>()};
const TypeRegistration kScCertTermsType{described_type<ScCertTerms>()};
const TypeRegistration kScCertDetailType{described_type<ScCertDetail>()};

// The order by reference set here carries through to the list and the statements, since both walk
// the ids as they come.
constexpr std::string_view kProjectSubcontracts =
    "SELECT id FROM subcontracts WHERE project_id = ?1 AND deleted_at IS NULL ORDER BY ref";

// The detail from one basis; the basis and its figures are handed back for the certificate view.
struct DetailParts {
  // One index means one certificate throughout: `detail.certificates[i]`, `figures[i]`,
  // `data.texts[i]` and `data.basis.certificates[i]` belong together. Sorting or filtering one of
  // them alone would pair a certificate with another's figures.
  SubcontractDetail detail;
  ScCertData data;
  std::vector<ScCertFigures> figures;
};

// Loads the basis once and derives the certificate figures from it, then uses both for the
// certificate rows and the subcontract's own row. The first failing read ends the whole load, so a
// caller gets a full detail or an error.
Result<DetailParts> detail_parts(Connection& conn, std::int32_t subcontract_id) {
  DetailParts parts;
  SubcontractDetail& d = parts.detail;
  d.terms = KV_TRY(subcontract_terms(conn, subcontract_id));
  parts.data = KV_TRY(load_sc_cert_basis(conn, subcontract_id));
  parts.figures = sc_cert_figures(parts.data.basis);
  // Adds one row for each figure, in the same order, which is what keeps the shared index true.
  for (std::size_t i = 0; i < parts.figures.size(); ++i) {
    d.certificates.push_back(sc_cert_row(parts.data, parts.figures, i));
  }
  d.payments = KV_TRY(load_sc_payments(conn, subcontract_id));
  // Needs the finished basis and figures, so it has to come after them. Today's date is passed in
  // because the row depends on the day it is asked for.
  d.row = KV_TRY(subcontract_row(conn, subcontract_id, parts.data, parts.figures, valuation_today()));
  d.lines = KV_TRY(load_sc_lines(conn, subcontract_id));
  return parts;
}

// The three handlers pick out the id and hand over to the loaders declared in the header, which
// other families can call with the same result.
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
  std::vector<std::int32_t> ids;
  // The ids are collected in full before any subcontract is loaded, so this statement is done when
  // the further queries on the same connection begin.
  Statement stmt = KV_TRY(bound(conn, kProjectSubcontracts, project_id));
  while (KV_TRY(next_row(stmt))) ids.push_back(stmt.column_int32(0));
  return ids;
}

}  // namespace

Result<Json> load_subcontract_rows(Connection& conn, const Session& session, std::int32_t project_id) {
  const std::vector<std::int32_t> ids = KV_TRY(project_subcontract_ids(conn, session, project_id));
  // Taken once, so all rows are worked out for the same day even if the loop runs past midnight.
  const CalendarDate today = valuation_today();
  Json out = Json::array();
  // An error in one subcontract ends the list with that error; no shorter list is returned. With
  // no ids the loop does not run and the reply is [].
  for (std::int32_t id : ids) out.push_back(record_json(KV_TRY(subcontract_statement(conn, id, today))));
  return out;
}

Result<std::vector<ScStatementRows>> load_subcontract_statements(Connection& conn, const Session& session,
                                                                 std::int32_t project_id) {
  const std::vector<std::int32_t> ids = KV_TRY(project_subcontract_ids(conn, session, project_id));
  const CalendarDate today = valuation_today();
  std::vector<ScStatementRows> out;
  out.reserve(ids.size());
  for (std::int32_t id : ids) {
    // The row and the certificate rows below come from this one basis and its figures, which keeps
    // the totals in line with the certificates listed under them.
    const ScCertData data = KV_TRY(load_sc_cert_basis(conn, id));
    const std::vector<ScCertFigures> figures = sc_cert_figures(data.basis);
    ScStatementRows rows{record_json(KV_TRY(subcontract_row(conn, id, data, figures, today))), Json::array()};
    // Certificates keep the order of the basis. A subcontract without any gets an empty array, not
    // null.
    for (std::size_t i = 0; i < figures.size(); ++i) rows.certificates.push_back(record_json(sc_cert_row(data, figures, i)));
    out.push_back(std::move(rows));
  }
  return out;
}

Result<Json> load_subcontract_detail(Call& call, std::int32_t subcontract_id) {
  Connection& conn = *call.gate->connection;
  KV_TRY(subcontract_project(conn, subcontract_id));  // "Subcontract not found." for a deleted one
  // Only the detail goes out; the basis and figures were needed just to build it.
  return record_json(KV_TRY(detail_parts(conn, subcontract_id)).detail);
}

Result<Json> load_sc_cert_detail(Call& call, std::int32_t cert_id) {
  Connection& conn = *call.gate->connection;
  // The way up goes from certificate to subcontract to project, and each step can refuse. The
  // project id is needed later for the version.
  std::int32_t subcontract_id = KV_TRY(sc_cert_subcontract(conn, cert_id));
  std::int32_t project_id = KV_TRY(subcontract_project(conn, subcontract_id));
  // The subcontract is loaded whole even for one certificate, because the view needs the
  // certificate's position, its predecessor and the subcontract's lines.
  DetailParts parts = KV_TRY(detail_parts(conn, subcontract_id));
  const auto& certs = parts.data.basis.certificates;
  std::size_t k = 0;
  while (k < certs.size() && certs[k].id != cert_id) ++k;
  // Reached when the id led to a subcontract but the loaded basis does not hold the certificate.
  // Without this test the lookups below would read past the end of the vectors.
  if (k == certs.size()) return fail(CommandError::not_found(kScCertNotFound));
  // The first certificate has no predecessor and is compared with this empty map. It is static so
  // that the reference taken below stays valid.
  static const std::map<std::int32_t, Decimal> kNone;
  // Cumulative quantities of the certificate just before: for k = 2 those of certs[1], for k = 0
  // the empty map. Together with the current ones they let sc_cert_lines tell this certificate's
  // share from the total to date.
  const auto& previous = k > 0 ? certs[k - 1].qty_cum : kNone;
  const ScCertFigures& f = parts.figures[k];
  const ScCertTexts& texts = parts.data.texts[k];
  std::int32_t version = KV_TRY(project_version(conn, project_id));
  // `f`, `texts`, the summary and the terms all use the same k. A new field should be read at that
  // index too.
  return record_json(ScCertDetail{
      .summary = parts.detail.certificates[k],
      .subcontract_id = subcontract_id,
      .mos_c = texts.mos_c,
      .ded_c = texts.ded_c,
      .ded_note = texts.ded_note,
      .a = f.a,
      .b = f.b,
      .c = f.c,
      .ret = f.ret,
      .adv = f.adv,
      .rec = f.rec,
      .ded_cum = f.ded_cum,
      .prev_net = f.prev_net,
      .lines = sc_cert_lines(parts.detail.lines, certs[k].qty_cum, previous, certs[k].issued_rates),
      .terms = sc_cert_terms(parts.data.basis, k),
      .editable = certs[k].status == "draft" || certs[k].status == "submitted",
      .version = version});
}

void add_subcontract_view_commands(CommandList& t) {
  // The list is keyed by project, so its rule reads the project id straight from the argument. The
  // two entries below start from a row and use row_access.
  t.push_back({.name = "list_subcontracts", .params = {{"projectId", "i32"}},
               .result = "list<SubcontractRow>",
               .body = list_subcontracts_command,
               .access = AccessRule{"subcontractors", Level::Read, "projectId"}});
  t.push_back({.name = "get_subcontract", .params = {{"id", "i32"}}, .result = "SubcontractDetail",
               .body = get_subcontract_command,
               .access = row_access("subcontractors", Level::Read, "id", "subcontracts")});
  // Here `id` is a certificate's, so the rule looks in `sc_certificates`. The entry above uses the
  // same argument name for a subcontract.
  t.push_back({.name = "get_sc_cert", .params = {{"id", "i32"}}, .result = "ScCertDetail",
               .body = get_sc_cert_command,
               .access = row_access("subcontractors", Level::Read, "id", "sc_certificates")});
}

}  // namespace kv
