/*
 * Builds the dashboard at a cut-off date, for one project or several. For each project it first
 * gathers figures and source rows into `ProjectFigures` and `DashboardSources`, then derives
 * alerts, remarks and sections from them, so the order of the steps matters: later figures read
 * earlier ones. Some sources may be refused or unreadable without ending the build; the reason is
 * kept in `src.unread` under a section key and the amounts stay at zero. With one project its own
 * tiles, narrative and sections become the view. With several, the figures are summed, the ratios
 * worked out again from the sums, and the projects set side by side.
 */
#include "commands/dashboard/build.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "auth/gate.hpp"
#include "base/local_date.hpp"
#include "base/utf8_text.hpp"
#include "commands/boq/engine.hpp"
#include "commands/dashboard/sections.hpp"
#include "commands/projects/project_reads.hpp"
#include "commands/registers/registers.hpp"
#include "commands/subcontracts/views.hpp"
#include "commands/schedule/time_distribution.hpp"
#include "commands/valuation/valuation.hpp"
#include "commands/change/variations.hpp"
#include "domain/calendar_date.hpp"
#include "repo/boq/view.hpp"
#include "repo/change/ps_sums.hpp"
#include "repo/control/thresholds.hpp"
#include "repo/dashboard/input_types.hpp"
#include "repo/db_helpers.hpp"

namespace kv::dash {

namespace {

using std::chrono::days;
using std::chrono::sys_days;

// One project's figures with what its sections are built from.
struct ProjectDashboard {
  ProjectFigures f;
  std::vector<DashSection> sections;
};

// A paid application still counts as certified; otherwise it would drop out of the certified
// totals as soon as its status moved on from "certified".
bool is_certified(const std::string& status) { return status == "certified" || status == "paid"; }

// Text that does not parse counts as zero, so one bad amount does not stop a whole sum.
Decimal amount(std::string_view text) { return parse_decimal_or_zero(text); }

// The whole-number value of a register column total ("12.5" or out of range gives 0).
std::int64_t whole_days(const Decimal& total) {
  // Normalized before the scale is looked at, so that a total such as 12.00 can still count as the
  // whole number 12.
  const Decimal n = total.normalized();
  if (n.scale() != 0) return 0;
  return n.to_int64().value_or(0);
}

// An absent view gives zero, and a row without the key adds nothing, so the caller has to record
// separately that the register could not be read.
Decimal register_column_total(const std::optional<RegisterView>& view, const char* key) {
  Decimal sum;
  if (!view) return sum;
  for (const RegisterRowView& row : view->rows) {
    auto it = row.values.find(key);
    if (it != row.values.end()) sum = plus(sum, amount(it->second));
  }
  return sum;
}

// What a section or figure shows of a source that could not be read.
Missing missing_of(const CommandError& error) {
  return error.kind == CommandError::Kind::Forbidden ? Missing::NotAvailable : Missing::Unreadable;
}
// A refusal shows only the standard text, while other errors carry their own message so the reader
// can see what went wrong.
std::string unread_text(const CommandError& error) {
  if (error.kind == CommandError::Kind::Forbidden) return missing_text(Missing::NotAvailable) + ".";
  return "These figures could not be read: " + error.message;
}

// Reports a failed load through `failed` and returns no rows, which looks the same as a type
// without rows. The caller must therefore check `failed` before it uses the result. `key` has to
// be a known input type, because the lookup is dereferenced directly.
ValueRows value_rows(Connection& conn, std::int32_t project_id, std::string_view key, Result<void>& failed) {
  ValueRows out;
  auto type = find_input_type(key);
  auto rows = load_input_rows(conn, project_id, **type);
  if (!rows) {
    failed = fail(rows.error());
    return out;
  }
  for (InputRow& row : *rows) out.push_back(std::move(row.values));
  return out;
}

// Collects all figures of one project. The project row, thresholds, BOQ, settings, latest
// certificate and manual inputs are required, and a failure in one of them ends the build.
// Variations, applications, curves, claims, provisional sums and subcontracts are optional: a
// refusal or failed read is noted in `src.unread` and the rest goes on.
Result<ProjectDashboard> project_dashboard_figures(Call& call, std::int32_t project_id, sys_days cutoff) {
  Connection& conn = *call.gate->connection;
  const std::string cutoff_text = calendar_date_text(cutoff);
  ProjectDashboard out;
  ProjectFigures& f = out.f;
  f.project_id = project_id;

  DashboardSources src;
  src.cutoff = cutoff;
  // References into `src`, so the dates read below reach the sections as well as the time figures
  // here.
  std::optional<sys_days>& start = src.start;
  std::optional<sys_days>& completion = src.completion;
  {
    // The LEFT JOIN keeps a project that has no contract row; its start and completion then stay
    // empty, and the completion check further down is skipped.
    auto st = conn.prepare(
        "SELECT p.code, p.name, p.currency, c.start, c.completion, p.version FROM projects p "
        "LEFT JOIN contracts c ON c.project_id = p.id WHERE p.id = ?1");
    if (!st) return fail(map_db_error(st.error()));
    st->bind_all(project_id);
    if (auto row = st->single_row(); !row) return fail(map_db_error(row.error()));
    f.code = st->column_text(0);
    f.name = st->column_text(1);
    f.currency = st->column_text(2);
    if (auto s = st->column_opt_text(3)) start = leading_date(*s);
    if (auto c = st->column_opt_text(4)) completion = leading_date(*c);
    f.version = st->column_int32(5);
  }
  const control::Thresholds thresholds = KV_TRY(control::load_thresholds(conn, project_id));
  // The BOQ and the valuation are read once here and shared by every figure and section.
  auto cache = boq::figure_cache(call);
  // `reads` is given a bare pointer to the cache, which is declared first and so destroyed after
  // it.
  ProjectReads reads(conn, call.gate->session, project_id, cache.get(), valuation_cache(call));
  const boq::BoqView& boq_view = *KV_TRY(reads.boq());
  f.original = boq_view.totals.original;
  src.bills = boq_view.bills;
  src.items = boq_view.items.size();

  // Variations dated on or before the cut-off (an unreadable date is kept).
  const Session& session = call.gate->session;
  auto variations = read_if(can_read(conn, session, {"variations"}, project_id),
                            [&] { return change::load_variations(call, project_id); });
  Decimal approved, pending;
  // Without variations the approved sum stays zero, so the revised contract equals the original;
  // `f.variations` tells such a zero from a real one.
  if (!variations) {
    src.unread["variations"] = unread_text(variations.error());
    f.variations = missing_of(variations.error());
  }
  if (variations) {
    for (const change::VariationRow& v : *variations) {
      const auto dated = leading_date(v.date);
      // Only a readable date after the cut-off drops a row.
      if (dated && *dated > cutoff) continue;
      src.variations.push_back(v);
      // Everything but a draft counts as submitted, whatever became of it afterwards.
      if (v.status != "draft") src.submitted_vos = plus(src.submitted_vos, amount(v.amount));
      const auto approved_on = v.approved_date ? leading_date(*v.approved_date) : std::nullopt;
      // The status is today's, so it is wound back to the cut-off. With a cut-off of 31 March, a
      // variation dated 10 March and approved on 5 April counts as pending, not approved. An
      // approved one whose approval date is absent or unreadable counts as approved.
      const bool approved_later = v.status == "approved" && approved_on && *approved_on > cutoff;
      if (v.status == "approved" && !approved_later) approved = plus(approved, amount(v.amount));
      if (v.status == "pending" || approved_later) {
        ++f.vos_pending;
        pending = plus(pending, amount(v.amount));
        // Strictly more days than the threshold: with a threshold of 30 and a cut-off of 31 March,
        // one dated 1 March is exactly 30 days old and not counted. A variation without a readable
        // date never counts as old.
        if (dated && (cutoff - *dated).count() > thresholds.vo_age) ++f.vos_pending_old;
      }
    }
  }
  // The rows are summed unrounded and rounded once here, so rounding differences do not add up.
  f.approved_vos = round_2dp(approved);
  f.revised = plus(f.original, f.approved_vos);
  f.pending_vos = round_2dp(pending);
  src.submitted_vos = round_2dp(src.submitted_vos);

  // Applications at the cut-off, in number order.
  auto periods = read_if(can_read(conn, session, {"payment_applications", "projects"}, project_id),
                         [&] { return reads.periods(); });
  std::optional<std::int32_t> latest_cert_id;
  if (!periods) {
    // These three sections draw on the applications, so they share one reason.
    for (const char* key : {"retention", "ipc", "by_bill"}) src.unread[key] = unread_text(periods.error());
  }
  if (periods) {
    const sys_days today = local_calendar_day();
    Decimal paid, certified_due, overdue;
    const PeriodSummary* latest = nullptr;
    const PeriodSummary* latest_cert = nullptr;
    for (const PeriodSummary& p : (*periods)->periods) {
      // Added before the filter below, so the list offers the cut-offs of later applications too.
      f.cutoffs.emplace_back(p.no, p.cutoff);
      const auto at = leading_date(p.cutoff);
      // Unlike a variation, an application whose date cannot be read is left out, since it cannot
      // be placed before or after the cut-off.
      if (!at || *at > cutoff) continue;
      // Overwritten on each pass, so the last one kept wins; this relies on the periods being in
      // number order.
      latest = &p;
      src.periods.push_back(p);
      if (p.status == "submitted") ++f.ipas_submitted;
      // Payments are added for every application up to the cut-off, before the status check, while
      // the amounts due below come from certified ones only.
      paid = plus(paid, amount(p.paid));
      if (!is_certified(p.status)) continue;
      latest_cert = &p;
      if (p.certified) certified_due = plus(certified_due, amount(*p.certified));
      const auto due = p.pay_due ? leading_date(*p.pay_due) : std::nullopt;
      const Decimal owed = parse_number_field(p.outstanding, "Outstanding").value_or(Decimal());
      // Overdue needs a due date before both today and the cut-off, so a cut-off in the future
      // does not make a certificate overdue early. With today 10 May and a cut-off of 31 May, one
      // due on 20 May is not overdue. One due on the day itself is not overdue either, nor is one
      // with nothing outstanding.
      if (due && *due < today && *due < cutoff && owed > Decimal(0)) {
        ++f.overdue_certs;
        overdue = plus(overdue, owed);
      }
    }
    // The latest application and the latest certificate can differ. If number 5 is submitted and
    // number 4 certified, the applied amount comes from 5, `latest_certified` stays unset, and the
    // certified amount to date comes from 4.
    if (latest) {
      f.latest_ipa_no = latest->no;
      f.latest_applied = amount(latest->gross_applied);
      f.latest_submitted = latest->status == "submitted";
      if (latest->gross_certified && is_certified(latest->status)) f.latest_certified = amount(*latest->gross_certified);
    }
    if (latest_cert) {
      f.certified_to_date = latest_cert->gross_certified ? amount(*latest_cert->gross_certified) : Decimal();
      latest_cert_id = latest_cert->id;
    }
    f.paid_to_date = round_2dp(paid);
    // Floored at zero: 100 certified and 120 paid gives 0 outstanding, not -20.
    f.outstanding = std::max(round_2dp(minus(certified_due, f.paid_to_date)), Decimal());
    f.overdue_amount = round_2dp(overdue);
  }

  {
    auto st = conn.prepare(
        "SELECT retention_pct_s, retention_limit_pct_s, advance_pct_s FROM project_settings WHERE project_id = ?1");
    if (!st) return fail(map_db_error(st.error()));
    st->bind_all(project_id);
    if (auto row = st->single_row(); !row) return fail(map_db_error(row.error()));
    src.retention_pct = Decimal::from_s(st->column_int64(0)).normalized();
    const Decimal limit = Decimal::from_s(st->column_int64(1));
    const Decimal advance = Decimal::from_s(st->column_int64(2));
    // Both limits are percentages of the original contract, not the revised one, so approved
    // variations do not move them. An original of 1,000,000 with a 5 % limit gives 50,000.
    f.retention_limit_amount = divided(times(f.original, limit), Decimal(100), 2);
    f.advance_amount = divided(times(f.original, advance), Decimal(100), 2);
  }

  // With no certificate up to the cut-off, retention held, advance recovered and the certificate
  // figures keep their defaults.
  if (latest_cert_id) {
    const PeriodDetail& detail = KV_TRY(reads.figures(*latest_cert_id))->detail;
    f.retention_held = amount(detail.certified.e);
    f.advance_recovered = amount(detail.certified.f);
    src.other_deductions = amount(detail.certified.k);
    src.certificate_bills = detail.bills;
    src.certificate_gross = amount(detail.certified.d);
  }

  // Earned value of the cut-off month: the last row not after it.
  if (auto curves = can_read(conn, session, {"curves", "payment_applications", "projects"}, project_id); !curves) {
    src.unread["cashflow"] = unread_text(*curves.refusal);
  } else if (auto ev = ev_series_by_month(reads); !ev) {
    src.unread["cashflow"] = unread_text(ev.error());
  } else {
    src.ev_rows = ev->first;
    // Year and month only, so the months compare as text in calendar order.
    const std::string month = cutoff_text.substr(0, 7);
    // Searches from the end, which needs the rows in rising month order. For a cut-off in May with
    // rows for April and June, June is passed over and April is used. If every row is later, the
    // month's figures keep their defaults.
    for (auto it = ev->first.rbegin(); it != ev->first.rend(); ++it) {
      if (it->month > month) continue;
      f.ev_month = it->ev;
      f.ac_month = it->ac;
      // A zero index is left unset, so that it reads as no figure rather than as a performance of
      // zero.
      if (!it->cpi.is_zero()) f.cpi = it->cpi;
      src.spi = decimal_text(it->spi);
      break;
    }
  }

  std::optional<RegisterView> claims;
  if (auto view = read_if(can_read(conn, session, {"registers"}, project_id),
                          [&] { return load_register_view(*call.gate, project_id, "claims"); })) {
    claims = std::move(*view);
  } else {
    src.unread["claims"] = unread_text(view.error());
    f.claims = missing_of(view.error());
  }
  // If the register was not read, `claims` is empty and these four totals come out as zero, with
  // `f.claims` holding the reason.
  f.claims_claimed = round_2dp(register_column_total(claims, "claimed"));
  f.claims_agreed = round_2dp(register_column_total(claims, "agreed"));
  f.eot_claimed_days = whole_days(register_column_total(claims, "eot_claimed"));
  f.eot_granted_days = whole_days(register_column_total(claims, "eot_granted"));

  // Needs the granted extension days from the lines above, so it cannot move before the claims are
  // read.
  f.time_elapsed_pct = time_elapsed_percent(start, completion, f.eot_granted_days, cutoff);
  // The check is on the rounded value, so a contract sum below half a cent is not divided by.
  // 250,000 certified on a revised 1,000,000 gives 25 %.
  if (!round_2dp(f.revised).is_zero()) f.value_pct = divided(times(f.certified_to_date, Decimal(100)), f.revised, 1);
  if (completion) {
    // The granted days are held between zero and the days left before the last calendar date, so
    // the addition below cannot leave the calendar. The inner `max` keeps the upper bound from
    // falling below the lower one, which `std::clamp` does not allow.
    const std::int64_t room = (kLastCalendarDay - *completion).count();
    const std::int64_t granted = std::clamp<std::int64_t>(f.eot_granted_days, 0, std::max<std::int64_t>(room, 0));
    f.completion_passed = *completion + days(granted) < cutoff;
  }

  if (auto allowed = can_read(conn, session, {"ps_sums"}, project_id); !allowed) {
    for (const char* key : {"ps", "pc"}) src.unread[key] = unread_text(*allowed.refusal);
  } else if (auto sums = change::load_ps_sum_rows(conn, project_id, cutoff_text); !sums) {
    for (const char* key : {"ps", "pc"}) src.unread[key] = unread_text(sums.error());
  } else {
    // Counted before the rows are moved into `src` on the next line.
    for (const auto& row : *sums) f.sums_over += row.check ? 1 : 0;
    src.sums = std::move(*sums);
  }
  if (auto subcontracts = read_if(can_read(conn, session, {"subcontractors"}, project_id),
                                  [&] { return load_subcontract_rows(call, project_id); })) {
    // A row without the flag counts as not overdue.
    for (const Json& row : *subcontracts) f.sc_overdue += row.value("overdue", false) ? 1 : 0;
    src.subcontracts = std::move(*subcontracts);
  } else {
    src.unread["subcontractors"] = unread_text(subcontracts.error());
  }

  // One `failed` serves all five reads. It is checked after each, because a failed read returns an
  // empty list that would otherwise pass for a project without inputs.
  Result<void> failed;
  const ValueRows ew = inputs_at(value_rows(conn, project_id, "early_warnings", failed), cutoff, kOpenEarlyWarnings);
  KV_CHECK(failed);
  const ValueRows av = inputs_at(value_rows(conn, project_id, "anticipated_variations", failed), cutoff,
                                     kAnticipatedVariations);
  KV_CHECK(failed);
  const ValueRows concerns = inputs_at(value_rows(conn, project_id, "concerns", failed), cutoff, kOpenConcerns);
  KV_CHECK(failed);
  const ValueRows remarks = inputs_at(value_rows(conn, project_id, "remarks", failed), cutoff, kDatedRows);
  KV_CHECK(failed);
  const ValueRows other = inputs_at(value_rows(conn, project_id, "other_info", failed), cutoff, kDatedRows);
  KV_CHECK(failed);
  f.ew_open = static_cast<std::uint32_t>(ew.size());
  for (const auto& row : ew) {
    // `at` throws if a row lacks the key, so the loaded rows must carry every field used here.
    if (row.at("likelihood") == "High") ++f.ew_open_high;
    const auto due = leading_date(row.at("action_due"));
    if (due && *due < cutoff) ++f.ew_actions_past_due;
  }
  f.av_count = static_cast<std::uint32_t>(av.size());
  f.av_weighted = av_weighted_total(av);
  // Builds on the revised contract and the pending variations, so both must be final by now.
  f.anticipated_final = anticipated_final_contract(f.revised, f.pending_vos, av);
  for (const auto& row : concerns) f.concerns_high += row.at("severity") == "High" ? 1 : 0;

  // Works on `f` as it stands, so any figure an alert depends on has to be set above this line.
  f.alerts = dashboard_alerts(f, thresholds.cpi, thresholds.vo_age);
  f.remarks = executive_remarks(remarks);
  src.early_warnings = ew;
  src.anticipated = av;
  src.concerns = concerns;
  src.remarks = remarks;
  src.other = other;
  // Comes last because the sections read both the finished figures and the sources.
  out.sections = project_sections(call, reads, f, src);
  return out;
}

std::string project_title(const ProjectFigures& f) { return fmt::format("{} \u2014 {}", f.code, f.name); }

// Callers add the blocks afterwards. `edit` is passed only for the single-project "exec" section,
// so the combined view offers none there.
DashSection section(std::string_view key, std::optional<std::string> edit = std::nullopt) {
  return DashSection{std::string(key), section_title(key), std::nullopt, std::move(edit), {}};
}

// The sum of the projects' figures; in their currency when they share one,
// else in none (the amounts are added as they are). A source missing from
// one project is missing from the sum.
ProjectFigures combined_figures(const std::vector<ProjectDashboard>& all, bool mixed) {
  ProjectFigures c;
  // Needs at least one project; `build_dashboard` refuses an empty list before it gets here.
  if (!mixed) c.currency = all.front().f.currency;
  Decimal ev, ac;
  for (const ProjectDashboard& p : all) {
    const ProjectFigures& f = p.f;
    // The first reason found is kept; later projects do not replace it.
    if (c.variations == Missing::None) c.variations = f.variations;
    if (c.claims == Missing::None) c.claims = f.claims;
    // Pairs each total with its source, so one loop adds them all. A new money figure has to be
    // added to this list, or the combined view shows it as zero.
    for (auto [sum, add] : std::initializer_list<std::pair<Decimal*, const Decimal*>>{{&c.original, &f.original},
                            {&c.approved_vos, &f.approved_vos},
                            {&c.revised, &f.revised},
                            {&c.pending_vos, &f.pending_vos},
                            {&c.latest_applied, &f.latest_applied},
                            {&c.certified_to_date, &f.certified_to_date},
                            {&c.paid_to_date, &f.paid_to_date},
                            {&c.outstanding, &f.outstanding},
                            {&c.overdue_amount, &f.overdue_amount},
                            {&c.retention_held, &f.retention_held},
                            {&c.retention_limit_amount, &f.retention_limit_amount},
                            {&c.advance_amount, &f.advance_amount},
                            {&c.advance_recovered, &f.advance_recovered},
                            {&c.claims_claimed, &f.claims_claimed},
                            {&c.claims_agreed, &f.claims_agreed},
                            {&c.av_weighted, &f.av_weighted},
                            {&c.anticipated_final, &f.anticipated_final}}) {
      *sum = plus(*sum, *add);
    }
    c.eot_claimed_days += f.eot_claimed_days;
    c.eot_granted_days += f.eot_granted_days;
    for (auto [sum, add] : std::initializer_list<std::pair<std::uint32_t*, const std::uint32_t*>>{{&c.vos_pending, &f.vos_pending},
                            {&c.vos_pending_old, &f.vos_pending_old},
                            {&c.ipas_submitted, &f.ipas_submitted},
                            {&c.overdue_certs, &f.overdue_certs},
                            {&c.sums_over, &f.sums_over},
                            {&c.sc_overdue, &f.sc_overdue},
                            {&c.ew_open, &f.ew_open},
                            {&c.ew_open_high, &f.ew_open_high},
                            {&c.ew_actions_past_due, &f.ew_actions_past_due},
                            {&c.concerns_high, &f.concerns_high},
                            {&c.av_count, &f.av_count}}) {
      *sum += *add;
    }
    // Only the sums are kept, as the combined index is worked out from them below.
    ev = plus(ev, f.ev_month);
    ac = plus(ac, f.ac_month);
  }
  // Worked out from the sums, not averaged over the projects. With 90 certified of 100 and 10 of
  // 900, the result is 100 of 1,000, or 10 %, where a plain average would give about 45 %.
  if (!round_2dp(c.revised).is_zero()) c.value_pct = divided(times(c.certified_to_date, Decimal(100)), c.revised, 1);
  // No cost at all leaves the index unset. A cost that is not zero but rounds to zero, such as
  // 0.004, gives an index of 0 instead of a huge quotient.
  if (!ac.is_zero()) c.cpi = round_2dp(ac).is_zero() ? Decimal() : divided(ev, ac, 4);
  return c;
}

// One row per project. The cells are filled by position, so their order below must match
// `kColumns`.
ReportTable comparison_table(const std::vector<ProjectDashboard>& all, bool mixed) {
  static const ReportColumnSpec kColumns{
      {"Project", ReportColKind::Text},         {"Currency", ReportColKind::Text},
      {"Revised contract", ReportColKind::Money}, {"Certified", ReportColKind::Money},
      {"Value %", ReportColKind::Pct},           {"Time %", ReportColKind::Pct},
      {"Outstanding", ReportColKind::Money},     {"Pending VOs", ReportColKind::Money},
      {"CPI", ReportColKind::Number},            {"AFC", ReportColKind::Money},
      {"Alerts", ReportColKind::Number}};
  std::vector<ReportRow> rows;
  for (const ProjectDashboard& p : all) {
    const ProjectFigures& f = p.f;
    // Alerts at the "info" level are left out of the count.
    const auto alerts = std::count_if(f.alerts.begin(), f.alerts.end(), [](const Alert& a) { return a.level != "info"; });
    rows.push_back({project_title(f), f.currency, money_text(f.revised), money_text(f.certified_to_date),
                    trimmed_text(f.value_pct), f.time_elapsed_pct ? trimmed_text(*f.time_elapsed_pct) : "",
                    money_text(f.outstanding), money_text(f.pending_vos), f.cpi ? trimmed_text(*f.cpi) : "",
                    money_text(f.anticipated_final), std::to_string(alerts)});
  }
  ReportTable table = make_table(kColumns, std::move(rows));
  // Amounts in different currencies get no total row here, although the tiles do add them up.
  return mixed ? table : with_total_row(std::move(table));
}

}  // namespace

// Settles the cut-off, builds every project at that same day, then branches on whether one or
// several ids were given.
Result<DashboardView> build_dashboard(Call& call, const std::vector<std::int32_t>& project_ids,
                                      std::optional<std::string> cutoff) {
  if (project_ids.empty()) return fail(CommandError::invalid("Choose a project."));
  // Read once, so all projects share one day even if midnight passes during the build.
  sys_days day = local_calendar_day();
  if (cutoff && !trim_unicode(*cutoff).empty()) {
    auto read = read_calendar_date(trim_unicode(*cutoff));
    if (!read) return fail(CommandError::invalid("The cut-off must be a date (YYYY-MM-DD)."));
    day = *read;
  }
  std::vector<ProjectDashboard> all;
  for (std::int32_t id : project_ids) {
    all.push_back(KV_TRY(project_dashboard_figures(call, id, day)));
  }
  const std::string& first_currency = all.front().f.currency;
  // Comparing with the first project is enough: if none differs from it, all are the same.
  const bool mixed = std::any_of(all.begin(), all.end(),
                                 [&](const ProjectDashboard& p) { return p.f.currency != first_currency; });
  const bool several = project_ids.size() > 1;

  DashboardView view;
  view.project_ids = project_ids;
  view.cutoff = calendar_date_text(day);
  for (const ProjectDashboard& p : all) {
    for (const Alert& a : p.f.alerts) {
      // With several projects the code goes in front, for example "P1: ...", since the alerts end
      // up in one list.
      view.alerts.push_back(AlertView{a.level, several ? fmt::format("{}: {}", p.f.code, a.text) : a.text, a.window,
                                      p.f.project_id});
    }
    view.versions.emplace_back(p.f.project_id, p.f.version);
  }

  if (!several) {
    const ProjectDashboard& p = all.front();
    const control::Thresholds thresholds = KV_TRY(control::load_thresholds(*call.gate->connection, p.f.project_id));
    const std::vector<Alert> alerts = dashboard_alerts(p.f, thresholds.cpi, thresholds.vo_age);
    view.title = project_title(p.f);
    view.currency = p.f.currency;
    view.tiles = dashboard_tiles(p.f, true);
    view.narrative = dashboard_narrative(p.f, alerts);
    view.remarks = p.f.remarks;
    view.sections.push_back(section("exec", "remarks"));
    view.sections.push_back(section("key"));
    // The project's own sections follow the two fixed ones, in the order they were built.
    for (const DashSection& s : p.sections) view.sections.push_back(s);
    view.cutoffs = p.f.cutoffs;
    return view;
  }

  const ProjectFigures combined = combined_figures(all, mixed);
  view.title = fmt::format("{} projects", all.size());
  view.currency = mixed ? "mixed" : first_currency;
  view.mixed_currency = mixed;
  view.tiles = dashboard_tiles(combined, false);
  view.narrative.push_back(fmt::format("{} projects combined.", all.size()));
  if (mixed) {
    // A set, so each currency is named once and in alphabetical order.
    std::set<std::string> currencies;
    for (const ProjectDashboard& p : all) currencies.insert(p.f.currency);
    std::string list;
    for (const std::string& c : currencies) list += (list.empty() ? "" : ", ") + c;
    view.narrative.push_back(fmt::format(
        "Note: the projects are in different currencies ({}); combined amounts add them as they are, without "
        "conversion.",
        list));
  }
  // Passes no alerts, because the serious ones are added per project further down.
  for (std::string& s : dashboard_narrative(combined, {})) view.narrative.push_back(std::move(s));
  const ProjectFigures* most = &all.front().f;
  const ProjectFigures* least = &all.front().f;
  for (const ProjectDashboard& p : all) {
    // Ties go to the last project here and to the first in the check below. Two projects both at
    // 40 % are therefore named as two different ones, not the same one twice.
    if (p.f.value_pct >= most->value_pct) most = &p.f;
    if (p.f.value_pct < least->value_pct) least = &p.f;
  }
  view.narrative.push_back(fmt::format("Most advanced: {} at {} % of value; least advanced: {} at {} %.", most->code,
                                       trimmed_text(most->value_pct), least->code, trimmed_text(least->value_pct)));
  for (const ProjectDashboard& p : all) {
    std::string bad;
    for (const Alert& a : p.f.alerts) {
      // Only "bad" alerts reach the narrative; the attention table below lists every level. A
      // project without one gets no line.
      if (a.level != "bad") continue;
      bad += (bad.empty() ? "" : "; ") + a.text;
    }
    if (!bad.empty()) view.narrative.push_back(fmt::format("{}: {}.", p.f.code, bad));
  }
  for (const ProjectDashboard& p : all) {
    for (const std::string& r : p.f.remarks) view.remarks.push_back(fmt::format("{}: {}", p.f.code, r));
  }
  std::vector<ReportRow> attention;
  // Taken from `view.alerts`, whose texts already carry the project code.
  for (const AlertView& a : view.alerts) attention.push_back({a.level, a.text});
  view.sections.push_back(section("exec"));
  view.sections.push_back(section("key"));
  DashSection attention_section = section("attention");
  attention_section.blocks.push_back(
      make_table({{"Level", ReportColKind::Text}, {"Attention point", ReportColKind::Text}}, attention));
  view.sections.push_back(std::move(attention_section));
  DashSection compared = section("compared");
  compared.blocks.push_back(comparison_table(all, mixed));
  view.sections.push_back(std::move(compared));
  return view;
}

}  // namespace kv::dash
