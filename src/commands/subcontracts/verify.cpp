// Verifying a subcontractor's application workbook against the subcontract:
// each claimed line matched to a subcontract line and checked against its
// quantity, its agreed rate and the share of the quantity measured on site.
// Reads only; the subcontract and the access are checked before the file is opened.
#include <nlohmann/json.hpp>

#include "auth/gate.hpp"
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

// Halves go away from zero on both sides: 2.675 becomes 2.68 and -2.675 becomes -2.68. The Money
// fields of the report below go through this, so the rounding happens at output and the report
// itself keeps its full figures.
std::string rounded_money(const Decimal& v) { return decimal_text_2dp(v.round_dp(2, Rounding::HalfAwayFromZero)); }

// The report with the cut-off it was checked at.
struct VerifyView {
  // The date really used, which the caller may not have sent. It is returned so that the measured
  // quantities can be read against it.
  std::string cutoff;
  VerifyReport report;
};

}  // namespace

template <>
struct Describe<VerifyView> {
  using T = VerifyView;
  using Money = AsText<rounded_money>;
  static constexpr std::string_view path = "repo::subcontract::VerifyReport";
  // Within reaches into the nested report, so the JSON is one flat object with `cutoff` beside the
  // report's own fields. The three totals also pass through Money and go out as text.
  static constexpr auto fields =
      std::tuple{Field{"cutoff", &T::cutoff},
                 Field{"lines", &T::report, {}, Within<&VerifyReport::lines>{}},
                 Field{"claimed", &T::report, {}, Within<&VerifyReport::claimed, Money>{}},
                 Field{"verified", &T::report, {}, Within<&VerifyReport::verified, Money>{}},
                 Field{"totalAtRisk", &T::report, {}, Within<&VerifyReport::total_at_risk, Money>{}},
                 Field{"findings", &T::report, {}, Within<&VerifyReport::findings>{}}};
};

namespace {

const TypeRegistration kVerifyLineType{described_type<VerifyLine>()};
const TypeRegistration kVerifyReportType{described_type<VerifyView>()};

Result<Json> verify_sc_application_command(Call& call) {
  Connection& conn = *call.gate->connection;
  std::int32_t subcontract_id = call.args.integer("subcontractId");
  std::int32_t project_id = KV_TRY(subcontract_project(conn, subcontract_id));
  auto claims = read_sc_application(call.args.text("path"));
  // The reader's error becomes the message of an invalid-input error, so an unreadable workbook is
  // answered as a fault in the request.
  if (!claims) return fail(CommandError::invalid(claims.error()));
  // A cut-off that is missing or only white space means today. Anything else must parse as a date,
  // or the command stops with an error naming "Cut-off". Both ways end in date_text, so the query
  // and the reply get one date format.
  std::optional<std::string> typed = call.args.opt_text("cutoff");
  std::string cutoff = typed && !trim_unicode(*typed).empty()
                           ? date_text(KV_TRY(parse_date_field(*typed, "Cut-off")))
                           : date_text(valuation_today());
  // Measured quantities are read for the whole project up to the cut-off, keyed by BOQ item; the
  // subcontract's lines carry the item id that links to them.
  const MeasuredQuantities measured = KV_TRY(measured_qty_by_item(conn, project_id, cutoff));
  std::vector<VerifyScLine> lines;
  for (const ScLine& l : KV_TRY(load_sc_lines(conn, subcontract_id))) {
    // Quantity and rate are stored as scaled integers, while the check takes them as text, so they
    // are converted here without passing through floating point.
    lines.push_back({l.boq_item_id, l.item_ref, l.sub_item_code, l.description, scaled_text_from_s(l.qty_s),
                     scaled_text_from_s(l.rate_s)});
  }
  // The project's own BOQ quantities go in next to the measured ones, since a measured share needs
  // both a part and a whole.
  auto boq = KV_TRY(boq_qty_by_item(conn, project_id));
  return record_json(VerifyView{cutoff, check_claimed_lines(*claims, lines, measured, boq)});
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
