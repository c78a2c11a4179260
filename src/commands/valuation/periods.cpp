// Payment applications: the periods view, one application in full, opening
// the next one, its quantities, transitions, deletion, values and past certificates.
#include "auth/gate.hpp"
#include "base/opt_json.hpp"
#include "base/utf8_text.hpp"
#include "commands/families.hpp"
#include "commands/valuation/period_json.hpp"
#include "commands/project_write.hpp"
#include "commands/valuation/valuation.hpp"
#include "domain/valuation/fields.hpp"
#include "repo/valuation/period_store.hpp"

namespace kv {

namespace {

// The access window shared by the commands registered at the end, kept in one place so that their
// rules cannot drift apart.
constexpr std::string_view kApplications = "payment_applications";


// The version after a change of an application, deleted or not.
Result<Json> version_after(Call& call, std::int32_t period_id) {
  // Read after the write has finished, so the caller gets the version to send with its next
  // change.
  std::int32_t project_id = KV_TRY(project_of_any_period(conn_of(call), period_id));
  return Json(KV_TRY(project_version(conn_of(call), project_id)));
}

Result<Json> list_periods(Call& call) {
  return record_json(KV_TRY(load_periods_view(call, call.args.integer("projectId"))));
}

// The loader feeds the items to the sink while it reads them, and the rest of the application
// comes back as the detail. The reply joins the two, so it has to come after the load and can be
// asked for only once, as it moves the collected text out.
Result<Json> get_period(Call& call) {
  PeriodItemsText items;
  const PeriodDetail detail = KV_TRY(load_period_detail(call, call.args.integer("periodId"), &items));
  return items.reply(detail);
}

// The cut-off is optional and is passed on as absent when the caller gives none.
Result<Json> start_next_period(Call& call) {
  return Json(KV_TRY(start_period(call, call.args.integer("projectId"), call.args.integer("version"),
                                  call.args.opt_text("cutoff"))));
}

// Saves through the same function as update_draft, so typed quantities and those taken from a
// source go through the same writer. Unlike apply_draft_edits, it passes an empty list on to that
// writer too.
Result<Json> set_period_quantities(Call& call) {
  const std::vector<QtyEdit> edits = read_record_list_arg<QtyEdit>(call.args, "edits");
  const std::int32_t period_id = call.args.integer("periodId");
  KV_CHECK(save_period_quantities(call, period_id, call.args.integer("version"), edits));
  return version_after(call, period_id);
}

// The action and its optional date are handed on unchecked by this layer; apply_period_transition
// decides whether the move is allowed.
Result<Json> transition_period(Call& call) {
  const std::int32_t period_id = call.args.integer("periodId");
  KV_CHECK(apply_period_transition(call, period_id, call.args.integer("version"), call.args.text("action"),
                                   call.args.opt_text("on")));
  return version_after(call, period_id);
}

// Deletes the last application of a project. The refusals come first, before the valuation is
// held; the deletion itself, the refresh and the audit entry then go through one
// write_valuation_change.
Result<Json> delete_period(Call& call) {
  const std::int32_t period_id = call.args.integer("periodId");
  const std::int32_t project_id = KV_TRY(project_of_period(conn_of(call), period_id));
  const PeriodState state = KV_TRY(read_period_state(conn_of(call), period_id));
  const auto highest = KV_TRY(max_period_no(conn_of(call), project_id));
  // Two conditions must hold: the application has the highest number, and it is either a draft or
  // one with has_hist set, whatever that one's status. A draft numbered 3 is refused while a
  // number 4 exists; a certified number 4 without has_hist is refused as well.
  if (highest != state.no || !(state.status == "draft" || state.has_hist)) {
    return fail(CommandError::invalid("Only the last application can be deleted, and only while it is a draft."));
  }
  // Held before the write, because the callback below needs it to refresh the figures after the
  // change.
  HeldValuation held = KV_TRY(hold_valuation(call, project_id));
  KV_TRY(write_valuation_change(call, held, call.args.integer("version"),
                              [&](Connection& conn) -> Result<ProjectChange> {
                                KV_CHECK(soft_delete_period(conn, period_id));
                                // Must follow the deletion: refreshed earlier, the held valuation
                                // would still count the application that is going away.
                                KV_CHECK(refresh_held(conn, held));
                                return ProjectChange{Json(nullptr),
                                                     AuditEvent{.entity = "period", .entity_id = period_id, .action = "delete"}};
                              }));
  return Json(nullptr);
}

// The values of one application, in the order cutoff, mos, mosAppr, ded, ipcRef, notes.
Result<void> write_period_values(Connection& conn, std::int32_t project_id, std::int32_t period_id,
                                 const PeriodState& state, const PeriodValues& v) {
  // Only the deductions use this test, so they stay open in both a draft and a submitted
  // application.
  const bool locked = state.status == "certified" || state.status == "paid";
  // Absent fields are left as they are. The status rules are checked field by field against the
  // one state passed in, so a call that sends both mos and mosAppr cannot succeed: the first needs
  // a draft, the second a submitted application.
  if (v.cutoff) {
    // Stricter than the rule for mos: an application with has_hist keeps its cut-off even when its
    // status is draft.
    if (state.status != "draft" || state.has_hist) {
      return fail(CommandError::invalid("The cut-off can only change while the application is a draft."));
    }
    // Rewritten as year-month-day text, so that the plain string comparisons below put dates in
    // calendar order.
    const std::string date = date_text(KV_TRY(parse_date_field(*v.cutoff, "Cut-off")));
    // Cut-offs keep the applications' order: the periods view, the next
    // cut-off and the copy of quantities all follow it.
    const NeighbourCutoffs around = KV_TRY(neighbour_cutoffs(conn, project_id, state.no));
    // Strict on both sides: a cut-off on the same day as a neighbour's is refused. A first or last
    // application has no neighbour on that side and is not limited there.
    if (around.previous && !(date > *around.previous)) {
      return fail(CommandError::invalid("The cut-off must be after the previous application's cut-off."));
    }
    if (around.next && !(date < *around.next)) {
      return fail(CommandError::invalid("The cut-off must be before the next application's cut-off."));
    }
    KV_CHECK(set_period_cutoff(conn, period_id, date));
  }
  if (v.mos) {
    if (state.status != "draft") return fail(CommandError::invalid("Materials on site (applied) can only change in a draft."));
    KV_CHECK(set_period_mos(conn, period_id, KV_TRY(parse_money_field(*v.mos, "Materials on site"))));
  }
  if (v.mos_appr) {
    if (state.status != "submitted") {
      return fail(CommandError::invalid("Certified materials on site can only change once submitted."));
    }
    KV_CHECK(set_period_mos_appr(conn, period_id, KV_TRY(parse_money_field(*v.mos_appr, "Materials on site"))));
  }
  if (v.ded) {
    if (locked) return fail(CommandError::invalid("A certified application is locked."));
    // Blank text is a request to clear the deductions: cents stays empty and is passed on as no
    // value, which differs from an amount of zero. Sending no ded at all leaves the stored value
    // alone.
    std::string_view text = trim_unicode(*v.ded);
    std::optional<std::int64_t> cents;
    if (!text.empty()) cents = KV_TRY(parse_money_field(text, "Deductions"));
    KV_CHECK(set_period_ded(conn, period_id, cents));
  }
  // The reference and the notes have no status rule here, so they can still be changed on a
  // certified or paid application. The reference is trimmed; the notes are kept as typed.
  if (v.ipc_ref) KV_CHECK(set_period_ipc_ref(conn, period_id, std::string(trim_unicode(*v.ipc_ref))));
  if (v.notes) KV_CHECK(set_period_notes(conn, period_id, *v.notes));
  // Runs even when no field was sent, and its result is the result of the whole function.
  return touch_period(conn, period_id);
}

// Reads the state first, then writes the values and refreshes the held valuation inside one
// change, so that the refresh sees the new cut-off and amounts. An error from any field leaves the
// callback before the audit entry is built.
Result<Json> set_period_values(Call& call) {
  const PeriodValues values = read_record_arg<PeriodValues>(call.args, "values");
  const std::int32_t period_id = call.args.integer("periodId");
  const std::int32_t project_id = KV_TRY(project_of_period(conn_of(call), period_id));
  const PeriodState state = KV_TRY(read_period_state(conn_of(call), period_id));
  HeldValuation held = KV_TRY(hold_valuation(call, project_id));
  KV_TRY(write_valuation_change(call, held, call.args.integer("version"), [&](Connection& conn) -> Result<ProjectChange> {
    KV_CHECK(write_period_values(conn, project_id, period_id, state, values));
    KV_CHECK(refresh_held(conn, held));
    // The audit entry records the fields as the caller sent them, before trimming or parsing, with
    // null for those not sent. Notes are not part of it.
    Json after{{"cutoff", opt_json(values.cutoff)}, {"mos", opt_json(values.mos)},
               {"mosAppr", opt_json(values.mos_appr)}, {"ded", opt_json(values.ded)},
               {"ipcRef", opt_json(values.ipc_ref)}};
    return ProjectChange{Json(nullptr), AuditEvent{.entity = "period", .entity_id = period_id,
                                                   .action = "set_values", .after = std::move(after)}};
  }));
  return version_after(call, period_id);
}

// Takes a past certificate with its own status, cut-off and reference, all given by the caller,
// instead of going through the draft and its transitions.
Result<Json> add_history_period(Call& call) {
  const Hist hist = read_record_arg<Hist>(call.args, "hist");
  return Json(KV_TRY(insert_history_period(call, call.args.integer("projectId"), call.args.integer("version"),
                                           call.args.text("cutoff"), call.args.text("status"),
                                           call.args.opt_text("certifiedAt"), call.args.text("ipcRef"), hist)));
}

}  // namespace

// Commands that act on an existing application find their project through the period's row, while
// those that list or create take the project id directly. Each name in params must match what the
// body reads from call.args and what the access rule names.
void add_period_commands(CommandList& t) {
  t.push_back({.name = "list_periods",
               .params = {{"projectId", "i32"}},
               .result = "PeriodsView",
               .body = list_periods,
               .access = AccessRule{kApplications, Level::Read, "projectId"}.also("projects")});
  t.push_back({.name = "get_period",
               .params = {{"periodId", "i32"}},
               .result = "PeriodDetail",
               .body = get_period,
               .access = row_access(kApplications, Level::Read, "periodId", "periods").also("projects")});
  t.push_back({.name = "start_next_period",
               .params = {{"projectId", "i32"}, {"version", "i32"},
                          {"cutoff", "string?"}},
               .result = "i32",
               .body = start_next_period,
               .access = AccessRule{kApplications, Level::Write, "projectId"}.also("projects")});
  t.push_back({.name = "set_period_quantities",
               .params = {{"periodId", "i32"}, {"version", "i32"}, {"edits", "list<QtyEdit>"}},
               .result = "i32",
               .body = set_period_quantities,
               .access = row_access(kApplications, Level::Write, "periodId", "periods").also("projects")});
  t.push_back({.name = "transition_period",
               .params = {{"periodId", "i32"}, {"version", "i32"}, {"action", "string"},
                          {"on", "string?"}},
               .result = "i32",
               .body = transition_period,
               .access = row_access(kApplications, Level::Write, "periodId", "periods")});
  t.push_back({.name = "delete_period",
               .params = {{"periodId", "i32"}, {"version", "i32"}},
               .result = "unit",
               .body = delete_period,
               .access = row_access(kApplications, Level::Write, "periodId", "periods")});
  t.push_back({.name = "set_period_values",
               .params = {{"periodId", "i32"}, {"version", "i32"}, {"values", "PeriodValues"}},
               .result = "i32",
               .body = set_period_values,
               .access = row_access(kApplications, Level::Write, "periodId", "periods")});
  t.push_back({.name = "add_history_period",
               .params = {{"projectId", "i32"}, {"version", "i32"}, {"cutoff", "string"},
                          {"status", "string"}, {"certifiedAt", "string?"},
                          {"ipcRef", "string", "IPC reference"}, {"hist", "Hist"}},
               .result = "i32",
               .body = add_history_period,
               .access = AccessRule{kApplications, Level::Write, "projectId"}});
}

}  // namespace kv
