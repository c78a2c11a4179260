// The run of a commercial audit: every source read to the cut-off through
// its own reader (and that reader's access check), the eighteen checks, and
// the run stored with its findings in one transaction.
#include <fmt/format.h>

#include "auth/gate.hpp"
#include "base/clock.hpp"
#include "base/local_date.hpp"
#include "base/utf8_text.hpp"
#include "commands/audit/runs.hpp"
#include "commands/boq/engine.hpp"
#include "commands/pricing/quotes.hpp"
#include "commands/registers/registers.hpp"
#include "commands/reports/data.hpp"
#include "commands/subcontracts/views.hpp"
#include "commands/valuation/valuation.hpp"
#include "domain/audit/checks.hpp"
#include "domain/calendar_date.hpp"
#include "repo/audit/store.hpp"
#include "repo/audit_events.hpp"
#include "repo/boq/view.hpp"
#include "repo/change/ps_sums.hpp"
#include "repo/site/expenses.hpp"
#include "repo/site/measured_qty.hpp"

namespace kv::audit {

namespace {

// Makes one commercial audit of a project. run_audit_checks settles the cut-off day, read_inputs
// gathers every source into one AuditInputs, audit_findings judges that, and the run is then
// stored and loaded back. The helpers reshape registers, subcontracts, quotations and the final
// account into the plain rows the checks take. A source that fails ends the audit before anything
// is stored; quotations are the exception and simply count as none.
Result<std::vector<AuditRegisterRow>> register_rows(GateContext& gate, std::int32_t project_id, std::string_view key) {
  RegisterView view = KV_TRY(load_register_view(gate, project_id, key));
  std::vector<AuditRegisterRow> out;
  out.reserve(view.rows.size());
  // The texts are moved out of the view, whose rows must not be read after this loop.
  for (RegisterRowView& r : view.rows) out.push_back({std::move(r.ref), std::move(r.status), std::move(r.values)});
  return out;
}

// A missing or null field becomes empty text, a string comes without its quotes, and other values
// come as JSON writes them: 12.5 gives "12.5" and true gives "true".
std::string json_text(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  return it->is_string() ? it->get<std::string>() : it->dump();
}

// The subcontract's lines paired with those of its last certificate dated by
// the cut-off (any status); none when it has no such certificate.
Result<std::optional<AuditSubcontract>> subcontract_pairs(Call& call, const Json& row, const std::string& cutoff) {
  const Json detail = KV_TRY(load_subcontract_detail(call, row.at("id").get<std::int32_t>()));
  const Json* chosen = nullptr;
  for (const Json& cert : detail.at("certificates")) {
    // The last match in list order wins, so the certificates must come oldest first. The dates are
    // compared as text, which agrees with the calendar as long as both are written YYYY-MM-DD.
    if (json_text(cert, "cutoff") <= cutoff) chosen = &cert;
  }
  if (!chosen) return std::optional<AuditSubcontract>();
  const Json cert = KV_TRY(load_sc_cert_detail(call, chosen->at("id").get<std::int32_t>()));
  AuditSubcontract sc{json_text(row, "ref"), json_text(cert.at("summary"), "no"), {}};
  const Json& lines = detail.at("lines");
  const Json& cert_lines = cert.at("lines");
  // Lines are paired by position, not by id, so both lists must be in the same order. The shorter
  // list sets the end: 5 subcontract lines against 3 certificate lines give 3 pairs.
  for (std::size_t i = 0; i < std::min(lines.size(), cert_lines.size()); ++i) {
    const Json& line = lines[i];
    const Json& cl = cert_lines[i];
    AuditScPair p;
    // A line without a whole-number boqItemId keeps its pair, with the item left unset.
    if (auto it = line.find("boqItemId"); it != line.end() && it->is_number_integer()) p.boq_item_id = it->get<std::int32_t>();
    p.line_qty_sc = json_text(line, "qty");
    p.reference = json_text(cl, "reference");
    p.line_qty = json_text(cl, "lineQty");
    p.rate = json_text(cl, "rate");
    p.qty_cum = json_text(cl, "qtyCum");
    p.over = cl.value("over", false);
    sc.pairs.push_back(std::move(p));
  }
  return std::optional<AuditSubcontract>(std::move(sc));
}

// The lowest priced total of each item over the project's quotation packages;
// packages the user may not read, a list or a package that cannot be read
// count as none.
std::unordered_map<std::int32_t, Decimal> lowest_quotes(Call& call, std::int32_t project_id) {
  std::unordered_map<std::int32_t, Decimal> out;
  // Tested here rather than in the command's access rule, so a user without the quotations window
  // still gets an audit.
  if (!can_read(*call.gate->connection, call.gate->session, {"quotations"}, project_id)) return out;
  auto packages = pricing::list_quote_packages_rows(call, project_id);
  if (!packages) return out;
  for (const pricing::PackageRow& p : *packages) {
    auto view = pricing::load_package_view(call, p.id);
    if (!view) continue;
    for (const pricing::QuoteLine& line : view->lines) {
      // lowest is an index into rates. A line is passed over when it has no item, no lowest offer,
      // an index outside the rates or no rate at that place.
      if (!line.item_id || !line.lowest || *line.lowest < 0 ||
          static_cast<std::size_t>(*line.lowest) >= line.rates.size() || !line.rates[*line.lowest]) {
        continue;
      }
      // Each line is rounded to 2 places before it is added: 3 at 1.111 is 3.333 and counts as
      // 3.33. A second line of the same item worth 10.00 brings the item to 13.33. A product or
      // sum that overflows leaves the item's total as it was.
      auto total = parse_decimal_or_zero(line.qty).checked_mul(parse_decimal_or_zero(*line.rates[*line.lowest]));
      Decimal& sum = out[*line.item_id];
      if (auto s = total ? sum.checked_add(total->round_dp(2)) : std::nullopt) sum = *s;
    }
  }
  return out;
}

// The final account statement's figure.
Result<Decimal> statement_figure(GateContext& gate, std::int32_t project_id) {
  const ReportDoc doc =
      KV_TRY(build_report_data(*gate.connection, gate.session, project_id, "final_account", ReportParams{}));
  return final_account_statement(doc);
}

// Fills the inputs from one source after another. KV_TRY returns the first error, so the checks
// run on a complete set or not at all. The cut-off is used as a day for comparing applications and
// as text for the readers that take it.
Result<AuditInputs> read_inputs(Call& call, std::int32_t project_id, std::chrono::sys_days cutoff_day) {
  GateContext& gate = *call.gate;
  Connection& conn = *gate.connection;
  const std::string cutoff = calendar_date_text(cutoff_day);
  AuditInputs in;
  {
    // The inner block lets go of the bill view and its cache once rates and quantities are copied
    // out.
    auto cache = boq::figure_cache(call);
    const boq::BoqView view = KV_TRY(boq::load_boq_view(conn, gate.user_id, project_id, cache.get()));
    for (const boq::ItemRow& item : view.items) {
      in.boq_rate.emplace(item.id, Decimal::from_s(item.rate_s));
      in.boq_qty.emplace(item.id, Decimal::from_s(item.qty_s));
    }
  }
  const PeriodsView periods = KV_TRY(load_periods_view(call, project_id));
  std::optional<std::int32_t> latest;
  for (const PeriodSummary& p : periods.periods) {
    auto day = read_calendar_date(p.cutoff);
    // With a cut-off of 15 March, applications dated 31 January and 29 February are kept and 31
    // March is left out. An application whose date cannot be read is left out too.
    if (!day || *day > cutoff_day) continue;
    in.applications.push_back({p.no, p.status, p.hist_only, p.gross_certified});
    // Ends as the last application kept in list order, here February's, so it relies on the list
    // running from oldest to newest.
    latest = p.id;
  }
  in.measured = KV_TRY(measured_qty_by_item(conn, project_id, cutoff));
  // Without an application by the cut-off, latest_items stays empty.
  if (latest) {
    const PeriodDetail detail = KV_TRY(load_period_detail(call, *latest));
    in.latest_items.reserve(detail.items.size());
    for (const PeriodItem& i : detail.items) {
      in.latest_items.push_back({i.item_id, i.is_summary, i.sub, i.sub_value, i.appr, i.appr_value});
    }
  }
  in.unintegrated_variations = KV_TRY(read_unintegrated_variations(conn, project_id));
  in.dayworks = KV_TRY(register_rows(gate, project_id, "dayworks"));
  in.final_account_statement = KV_TRY(statement_figure(gate, project_id));
  for (change::SumRow& s : KV_TRY(change::load_ps_sum_rows(conn, project_id, cutoff))) {
    in.sums.push_back({std::move(s.reference), std::move(s.kind), s.item_id, std::move(s.allowance),
                       std::move(s.instructed), std::move(s.certified), std::move(s.adjustment)});
  }
  in.claims = KV_TRY(register_rows(gate, project_id, "claims"));
  in.contra = KV_TRY(register_rows(gate, project_id, "contra"));
  for (const Json& row : KV_TRY(load_subcontract_rows(call, project_id))) {
    // A subcontract with no certificate by the cut-off is left out; one that cannot be read ends
    // the audit.
    if (auto sc = KV_TRY(subcontract_pairs(call, row, cutoff))) in.subcontracts.push_back(std::move(*sc));
  }
  for (const auto& [item, expenses] : KV_TRY(expenses_by_item(conn, project_id))) {
    in.spend.emplace(item, cost_to_date(expenses, cutoff));
  }
  in.lowest_quote = lowest_quotes(call, project_id);
  return in;
}

}  // namespace

Result<AuditRun> run_audit_checks(Call& call, std::int32_t project_id, const std::optional<std::string>& cutoff) {
  GateContext& gate = *call.gate;
  const std::string_view typed = cutoff ? trim_unicode(*cutoff) : std::string_view();
  // Today in local time stands when the cut-off is absent or blank; other text must read as a
  // date.
  std::chrono::sys_days day = local_calendar_day();
  if (!typed.empty()) {
    auto read = read_calendar_date(typed);
    if (!read) return fail(CommandError::invalid("The cut-off must be a date (YYYY-MM-DD)."));
    day = *read;
  }
  // Reading and checking are finished before the transaction begins, so it spans just the writes.
  const AuditInputs inputs = KV_TRY(read_inputs(call, project_id, day));
  const std::vector<AuditFinding> findings = audit_findings(inputs);

  Connection& conn = *gate.connection;
  // The run, its findings and the audit event belong together: a failure on the way returns before
  // the commit, so none of them is kept without the others.
  auto tx = Transaction::begin(conn);
  if (!tx) return fail(map_db_error(tx.error()));
  const std::int32_t run_id =
      KV_TRY(insert_run(conn, project_id, calendar_date_text(day), now_rfc3339(), gate.user_id, findings));
  AuditEvent event{.user_id = gate.user_id,
                   .project_id = project_id,
                   .entity = "audit_run",
                   .entity_id = run_id,
                   .action = "run",
                   .after = Json{{"findings", findings.size()}}};
  if (auto recorded = record_audit_event(conn, event); !recorded) return fail(map_db_error(recorded.error()));
  if (auto committed = tx->commit(); !committed) return fail(map_db_error(committed.error()));
  // Loaded back through the same function that latest_commercial_audit uses, so a new run and a
  // reopened one have the same form.
  return load_audit_run(call, run_id);
}

}  // namespace kv::audit
