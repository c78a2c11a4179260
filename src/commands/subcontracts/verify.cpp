// Verifying a subcontractor's application workbook against the subcontract:
// each claimed line matched to a subcontract line and checked against its
// quantity, its agreed rate and the share of the quantity measured on site.
// Reads only; the subcontract and the access are checked before the file is opened.
#include <nlohmann/json.hpp>

#include "auth/gate.hpp"
#include "base/opt_json.hpp"
#include "base/type_desc.hpp"
#include "base/utf8_text.hpp"
#include "commands/families.hpp"
#include "domain/valuation/fields.hpp"
#include "import/subcontracts/application.hpp"
#include "repo/site/measured_qty.hpp"
#include "repo/subcontracts/application_data.hpp"
#include "repo/subcontracts/certificates.hpp"
#include "repo/subcontracts/views.hpp"
#include "repo/subcontracts/subcontracts.hpp"
#include "repo/valuation/periods_view.hpp"

namespace kv {

namespace {

// `findings` of a line: its texts; of the report: how many lines have any.
const TypeRegistration kVerifyLineType{record_type("repo::subcontract::VerifyLine", {{"reference", "string"},
                                                                                     {"description", "string"},
                                                                                     {"claimedQty", "string"},
                                                                                     {"claimedRate", "string?"},
                                                                                     {"lineQty", "string?"},
                                                                                     {"agreedRate", "string?"},
                                                                                     {"measured", "string?"},
                                                                                     {"findings", "list<string>"},
                                                                                     {"atRisk", "string"}})};
const TypeRegistration kVerifyReportType{record_type("repo::subcontract::VerifyReport", {{"cutoff", "string"},
                                                                                         {"lines", "list<VerifyLine>"},
                                                                                         {"claimed", "string"},
                                                                                         {"verified", "string"},
                                                                                         {"totalAtRisk", "string"},
                                                                                         {"findings", "i32"}})};

Json verify_report_json(const std::string& cutoff, const VerifyReport& report) {
  Json lines = Json::array();
  for (const VerifyLine& l : report.lines) {
    lines.push_back(Json{{"reference", l.reference},
                         {"description", l.description},
                         {"claimedQty", decimal_text(l.claimed_qty)},
                         {"claimedRate", opt_json(l.claimed_rate, decimal_text)},
                         {"lineQty", opt_json(l.line_qty, decimal_text)},
                         {"agreedRate", opt_json(l.agreed_rate, decimal_text)},
                         {"measured", opt_json(l.measured, decimal_text)},
                         {"findings", l.findings},
                         {"atRisk", decimal_text_2dp(l.at_risk)}});
  }
  auto money = [](const Decimal& v) { return decimal_text_2dp(v.round_dp(2, Rounding::HalfAwayFromZero)); };
  return Json{{"cutoff", cutoff},
              {"lines", std::move(lines)},
              {"claimed", money(report.claimed)},
              {"verified", money(report.verified)},
              {"totalAtRisk", money(report.total_at_risk)},
              {"findings", report.findings}};
}

Result<Json> verify_sc_application_command(Call& call) {
  Connection& conn = *call.gate->connection;
  std::int32_t subcontract_id = call.args.integer("subcontractId");
  std::int32_t project_id = KV_TRY(subcontract_project(conn, subcontract_id));
  auto claims = read_sc_application(call.args.text("path"));
  if (!claims) return fail(CommandError::invalid(claims.error()));
  std::optional<std::string> typed = call.args.opt_text("cutoff");
  std::string cutoff = typed && !trim_unicode(*typed).empty()
                           ? date_text(KV_TRY(parse_date_field(*typed, "Cut-off")))
                           : date_text(valuation_today());
  const MeasuredQuantities measured = KV_TRY(measured_qty_by_item(conn, project_id, cutoff));
  std::vector<VerifyScLine> lines;
  for (const ScLine& l : KV_TRY(load_sc_lines(conn, subcontract_id))) {
    lines.push_back({l.boq_item_id, l.item_ref, l.sub_item_code, l.description, scaled_text_from_s(l.qty_s),
                     scaled_text_from_s(l.rate_s)});
  }
  auto boq = KV_TRY(boq_qty_by_item(conn, project_id));
  return verify_report_json(cutoff, check_claimed_lines(*claims, lines, measured, boq));
}

}  // namespace

void add_sc_verify_commands(CommandList& t) {
  t.push_back({.name = "verify_sc_application",
               .params = {{"subcontractId", "i32"}, {"cutoff", "string?"}, {"path", "string"}},
               .result = "VerifyReport",
               .body = verify_sc_application_command,
               .access = row_access("subcontractors", Level::Read, "subcontractId", "subcontracts")});
}

}  // namespace kv
