// Cost control: the CVR, the cost report, the thresholds and the issue
// register with its refresh.
#include "commands/control/control.hpp"

#include "base/clock.hpp"
#include "base/opt_json.hpp"
#include "base/type_desc.hpp"
#include "base/local_date.hpp"
#include "commands/boq/engine.hpp"
#include "commands/families.hpp"
#include "commands/project_write.hpp"
#include "commands/projects/project_reads.hpp"
#include "commands/registers/registers.hpp"
#include "commands/subcontracts/views.hpp"
#include "commands/schedule/time_distribution.hpp"
#include "commands/valuation/valuation.hpp"
#include "commands/change/variations.hpp"
#include "domain/calendar_date.hpp"
#include "domain/schedule/earned_value.hpp"
#include "domain/schedule/months.hpp"
#include "repo/change/ps_sums.hpp"
#include "repo/control/issues.hpp"
#include "repo/control/thresholds.hpp"

namespace kv {

namespace control {

// The thresholds as typed into their form.
struct ThresholdsDto {
  // Both indices stay as typed text in this struct. They become figures in check_thresholds, which
  // can refuse them with a message, while the two day counts arrive as integers.
  std::string cpi;
  std::string spi;
  std::int32_t vo_age = 0;
  std::int32_t notice_days = 0;
};

}  // namespace control

// Each Field pairs an outward name with its member, and the two differ for the counts: voAge is
// vo_age and noticeDays is notice_days. A rename of the member leaves callers alone, a rename of
// the text does not.
template <>
struct Describe<control::ThresholdsDto> {
  using T = control::ThresholdsDto;
  static constexpr std::string_view path = "repo::control::ThresholdsDto";
  static constexpr bool positional = true;
  static constexpr auto fields = std::tuple{Field{"cpi", &T::cpi}, Field{"spi", &T::spi},
                                            Field{"voAge", &T::vo_age}, Field{"noticeDays", &T::notice_days}};
};

namespace {

using namespace control;


// Registered during static initialisation, not from add_control_commands. The entries below name
// the type as "ThresholdsDto" in text, so that text and the described type have to agree.
const TypeRegistration kThresholdsType{described_type<ThresholdsDto>()};
const RecordTwin kThresholdsTwin{twin_of<Thresholds>()};

// The cut-off is passed on as optional: absent or blank means today, which load_cvr settles.
Result<Json> get_cvr_command(Call& call) {
  // The BOQ figures and the valuation as the BOQ and valuation windows keep them.
  auto figures = boq::figure_cache(call);
  // ProjectReads gets a bare pointer to the figure cache. `figures` is declared first and so is
  // destroyed after `reads`; swapping the two would leave the pointer dangling at the end of the
  // body.
  ProjectReads reads(conn_of(call), call.gate->session, call.args.integer("projectId"), figures.get(),
                     valuation_cache(call));
  return record_json(KV_TRY(load_cvr(reads, call.args.opt_text("cutoff"))));
}

Result<Json> get_cost_report_command(Call& call) {
  // The grouping is not checked here. load_cost_report refuses a text other than "bill" or
  // "category".
  auto view = KV_TRY(load_cost_report(conn_of(call), call.gate->session, call.args.integer("projectId"),
                                      call.args.opt_text("cutoff"), call.args.text("group")));
  return record_json(view);
}

Result<Json> get_thresholds_command(Call& call) {
  return record_json(KV_TRY(load_thresholds(conn_of(call), call.args.integer("projectId"))));
}

Result<Json> set_thresholds_command(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  const ThresholdsDto dto = read_record_arg<ThresholdsDto>(call.args, "thresholds");
  // The typed values are checked before anything is read or written, so a refused form leaves the
  // project and its version as they were.
  const Thresholds t = KV_TRY(check_thresholds(dto.cpi, dto.spi, dto.vo_age, dto.notice_days));
  const std::string stored = KV_TRY(read_thresholds_text(conn_of(call), project_id));
  // The new text is built from the stored one together with the checked values, which is why the
  // stored text is read first.
  const std::string next = thresholds_text(stored, t);
  // With exceptions turned off, text that is not JSON comes back as a discarded value. It is
  // replaced by null, so an unreadable old setting gives an audit event without a before image and
  // does not block saving a new one.
  Json before = Json::parse(stored, nullptr, false);
  if (before.is_discarded()) before = nullptr;
  // The write runs inside write_project_change, which receives the caller's version. The lambda
  // hands back the audit event with the old and new thresholds, so the setting and its record
  // belong to one change. It borrows `before` and `next` by reference, and both outlive the call.
  auto outcome = KV_TRY(write_project_change(
      call, project_id, call.args.integer("version"), [&](Connection& conn, std::int32_t) -> Result<ProjectChange> {
        KV_CHECK(write_thresholds_text(conn, project_id, next));
        return ProjectChange{Json(nullptr), AuditEvent{.entity = "thresholds",
                                                       .entity_id = project_id,
                                                       .action = "update",
                                                       .before = before,
                                                       .after = Json::parse(next)}};
      }));
  // A member of a local is not moved on return by itself, so the move is spelled out to avoid
  // copying the JSON.
  return std::move(outcome.result);
}

Result<Json> list_issues_command(Call& call) {
  Json out = Json::array();
  for (const IssueRow& row : KV_TRY(list_issue_rows(conn_of(call), call.gate->session, call.args.integer("projectId")))) {
    out.push_back(record_json(row));
  }
  return out;
}

Result<Json> update_issue_command(Call& call) {
  const std::int32_t id = call.args.integer("id");
  // The caller names just the issue. Its project is looked up first because the audit event needs
  // it, and an id without a project ends here as not found.
  auto project_id = KV_TRY(issue_project(conn_of(call), id));
  if (!project_id) return fail(CommandError::not_found("Issue not found."));
  std::string status = call.args.text("status");
  // The comparison is exact, so "Open" or an empty text is refused before the row is touched.
  if (status != "open" && status != "assigned" && status != "resolved" && status != "closed") {
    return fail(CommandError::invalid("Choose a status."));
  }
  const std::optional<std::int32_t> assignee = call.args.opt_integer("assigneeId");
  // An open issue that is given an assignee becomes assigned: "open" with assignee 7 is stored as
  // "assigned", "open" without one stays open, and "closed" with assignee 7 stays closed.
  if (status == "open" && assignee) status = "assigned";
  const std::string note = call.args.text("note");
  // The status in the audit event is the one after the step above, so it matches what the row
  // holds. The project id is safe to dereference here because the empty case has already returned.
  return write_audited_change(call, [&](Connection& conn) -> Result<ProjectChange> {
    KV_CHECK(update_issue_row(conn, id, status, assignee, note, now_rfc3339(), call.gate->user_id));
    return ProjectChange{Json(nullptr),
                         AuditEvent{.project_id = *project_id,
                                    .entity = "issue",
                                    .entity_id = id,
                                    .action = "update",
                                    .after = Json{{"assignee", opt_json(assignee)},
                                                  {"status", status}}}};
  });
}

// The findings of every source the user can read. A source that fails adds
// its key families to `skipped`, so that its issues stay as they are.
struct Findings {
  // Filled by the rule functions during a refresh, then handed to store_refresh together with
  // `skipped`; the two must be read as a pair.
  std::vector<RaisedIssue> raised;
  std::vector<std::string> skipped;

  template <class T, std::size_t N>
  bool usable(const Result<T>& source, const std::string_view (&families)[N]) {
    // The source's error is dropped here on purpose of the caller's flow: false means "raise
    // nothing from it", and the refresh goes on with the next source.
    if (source) return true;
    for (std::string_view f : families) skipped.emplace_back(f);
    return false;
  }

  // A source the user may not read is skipped as one that cannot be read.
  template <std::size_t N>
  bool readable(const PartAccess& access, const std::string_view (&families)[N]) {
    // Asked before the source is loaded, so data behind a closed window is not fetched. A refusal
    // here also means usable() is not reached for that source, so its families are added once.
    if (access) return true;
    for (std::string_view f : families) skipped.emplace_back(f);
    return false;
  }
};

// The indices of this month's earned-value reading; none read as no figure.
Result<control::EvIndices> earned_value_indices(Call& call, std::int32_t project_id) {
  const auto series = KV_TRY(ev_series_by_month(call, project_id)).first;
  const EvMonth* at = reading_row(series, month_label(local_calendar_day()));
  // A month without a reading is a success with empty indices, not a failure. The performance
  // families therefore stay out of `skipped` and are judged as having no figure.
  if (!at) return control::EvIndices{};
  return control::EvIndices{decimal_text(at->cpi), decimal_text(at->spi), at->month};
}

// The returned list is empty both when there are no sums and when they could not be read. The
// difference is kept in `findings.skipped`, so the caller must pass that on and not judge by the
// list alone. The two functions after this one work the same way.
std::vector<SumCheck> sum_checks(Call& call, std::int32_t project_id, Findings& findings) {
  if (!findings.readable(can_read(conn_of(call), call.gate->session, {"ps_sums"}, project_id), kSumKeys)) return {};
  Result<std::vector<change::SumRow>> rows = [&]() -> Result<std::vector<change::SumRow>> {
    return change::load_ps_sum_rows(conn_of(call), project_id, local_date_today());
  }();
  std::vector<SumCheck> out;
  if (!findings.usable(rows, kSumKeys)) return out;
  for (const change::SumRow& s : *rows) {
    out.push_back({s.item_id, s.reference, s.description, s.kind, s.allowance, s.instructed, s.check});
  }
  return out;
}

std::vector<PeriodDue> period_dues(Call& call, std::int32_t project_id, Findings& findings) {
  // The periods view draws on both windows, so they are asked about in one check ahead of the
  // load.
  const PartAccess access = can_read(conn_of(call), call.gate->session, {"payment_applications", "projects"}, project_id);
  if (!findings.readable(access, kPeriodKeys)) return {};
  auto view = load_periods_view(call, project_id);
  std::vector<PeriodDue> out;
  if (!findings.usable(view, kPeriodKeys)) return out;
  for (const PeriodSummary& p : view->periods) out.push_back({p.id, p.no, p.cutoff, p.outstanding, p.overdue});
  return out;
}

std::vector<SubcontractDue> subcontract_dues(Call& call, std::int32_t project_id, Findings& findings) {
  const PartAccess access = can_read(conn_of(call), call.gate->session, {"subcontractors"}, project_id);
  if (!findings.readable(access, kSubcontractKeys)) return {};
  auto rows = load_subcontract_rows(call, project_id);
  std::vector<SubcontractDue> out;
  if (!findings.usable(rows, kSubcontractKeys)) return out;
  for (const Json& r : *rows) {
    // These rows are JSON objects, and value() gives the default where a key is absent: a row
    // without "overdue" counts as not overdue instead of raising an exception.
    out.push_back({r.value("id", 0), r.value("ref", ""), r.value("subcontractor", ""), r.value("overdue", false)});
  }
  return out;
}

Result<Json> refresh_issues_command(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  // The limits are needed to judge performance and variations, so failing to load them ends the
  // refresh before a source is read. A failing source, by contrast, is just skipped.
  const Thresholds limits = KV_TRY(load_thresholds(conn_of(call), project_id));
  Findings f;
  // Each source is read only when the user may read its windows.
  auto may_read = [&](std::initializer_list<std::string_view> windows) {
    return can_read(conn_of(call), call.gate->session, windows, project_id);
  };
  if (f.readable(may_read({"curves", "boq", "payment_applications", "projects"}), kPerformanceKeys)) {
    // The result is declared inside the condition so that it is tested by usable() before it is
    // dereferenced.
    if (auto ev = earned_value_indices(call, project_id); f.usable(ev, kPerformanceKeys)) {
      performance_issues(limits, *ev, f.raised);
    }
  }
  if (f.readable(may_read({"variations"}), kVariationKeys)) {
    if (auto rows = change::load_variations(call, project_id); f.usable(rows, kVariationKeys)) {
      variation_issues(limits.vo_age, *rows, f.raised);
    }
  }
  if (f.readable(may_read({"notices"}), kNoticeKeys)) {
    if (auto rows = list_notice_rows(*call.gate, project_id); f.usable(rows, kNoticeKeys)) {
      notice_issues(*rows, f.raised);
    }
  }
  if (f.readable(may_read({"registers"}), kClaimKeys)) {
    if (auto view = load_register_view(*call.gate, project_id, "claims"); f.usable(view, kClaimKeys)) {
      register_issues("claims", "claim", view->rows, f.raised);
    }
  }
  // Claims and bonds share a window but are loaded apart with their own key families. If the bonds
  // fail to load, the claims already raised still count and just the bond issues are left as they
  // are.
  if (f.readable(may_read({"registers"}), kBondKeys)) {
    if (auto view = load_register_view(*call.gate, project_id, "bonds"); f.usable(view, kBondKeys)) {
      register_issues("bonds", "bond", view->rows, f.raised);
    }
  }
  // These three helpers do their own access check and loading, and return an empty list for a
  // source they had to skip.
  sum_issues(sum_checks(call, project_id, f), f.raised);
  period_issues(period_dues(call, project_id, f), f.raised);
  subcontract_issues(subcontract_dues(call, project_id, f), f.raised);
  // This must come after the last source. Storing earlier would treat issues of sources not yet
  // read as no longer raised, since neither `raised` nor `skipped` would mention them.
  const std::uint32_t created = KV_TRY(store_refresh(conn_of(call), project_id, f.raised, f.skipped, now_rfc3339()));
  return Json(created);
}

constexpr AccessRule kThresholdsRead{"thresholds", Level::Read, "projectId"};

// The cost report by bill reads the BOQ's bills and items; by category, not.
std::span<const AccessRule::Also> cost_report_reads(const Args& args) {
  // Static, because the returned span points into the array and is used after this function has
  // ended.
  static constexpr AccessRule::Also kBoq[] = {{"boq", Level::Read}};
  if (args.opt_text("group") == "bill") return kBoq;
  return {};
}

}  // namespace

void add_control_commands(CommandList& t) {
  // The whole view needs all four windows, so a user who lacks one is refused outright, unlike the
  // refresh of issues, which leaves out what it may not read.
  t.push_back({.name = "get_cvr",
               .params = {{"projectId", "i32"}, {"cutoff", "string?"}},
               .result = "CvrView",
               .body = get_cvr_command,
               .access = AccessRule{"cvr", Level::Read, "projectId"}.also("boq").also("payment_applications").also("projects")});
  // The extra right depends on an argument: cost_report_reads asks for the BOQ when the grouping
  // is "bill", the one case in which the body reads it.
  t.push_back({.name = "get_cost_report",
               .params = {{"projectId", "i32"}, {"cutoff", "string?"}, {"group", "string"}},
               .result = "CostReportView",
               .body = get_cost_report_command,
               .access = AccessRule{.window = "cost_report",
                                    .level = Level::Read,
                                    .project_arg = "projectId",
                                    .also_of = cost_report_reads}});
  t.push_back({.name = "get_thresholds",
               .params = {{"projectId", "i32"}},
               .result = "ThresholdsDto",
               .body = get_thresholds_command,
               .access = kThresholdsRead});
  t.push_back({.name = "set_thresholds",
               .params = {{"projectId", "i32"}, {"version", "i32"}, {"thresholds", "ThresholdsDto", ParamType::Any}},
               .result = "unit",
               .body = set_thresholds_command,
               .access = AccessRule{"thresholds", Level::Write, "projectId"}});
  t.push_back({.name = "list_issues",
               .params = {{"projectId", "i32"}},
               .result = "list<IssueRow>",
               .body = list_issues_command,
               .access = AccessRule{"thresholds", Level::Read, "projectId"}});
  // There is no projectId argument, so the access rule works from the issue's own row by its id.
  t.push_back({.name = "update_issue",
               .params = {{"id", "i32"},
                          {"status", "string"},
                          {"assigneeId", "i32?"},
                          {"note", "string"}},
               .result = "unit",
               .body = update_issue_command,
               .access = row_access("thresholds", Level::Write, "id", "issues")});
  // Write access covers storing the issues. The windows of the sources are checked in the body,
  // where a missing right narrows the refresh and does not refuse it.
  t.push_back({.name = "refresh_issues",
               .params = {{"projectId", "i32"}},
               .result = "i32",
               .body = refresh_issues_command,
               .access = AccessRule{"thresholds", Level::Write, "projectId"}});
}

}  // namespace kv
