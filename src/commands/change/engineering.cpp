// The engineering-services fee bill: the view, the fee settings and the stage
// template, stages and deliverables, and building the engineering BOQ bill.
#include "commands/change/engineering.hpp"

#include <algorithm>
#include <array>
#include <set>

#include "auth/gate.hpp"
#include "base/clock.hpp"
#include "base/decimal.hpp"
#include "base/local_date.hpp"
#include "base/type_desc.hpp"
#include "base/utf8_text.hpp"
#include "commands/families.hpp"
#include "commands/project_write.hpp"
#include "domain/calendar_date.hpp"
#include "domain/valuation/terms.hpp"
#include "domain/text_fields.hpp"
#include "repo/boq/bills.hpp"
#include "repo/boq/items.hpp"
#include "repo/boq/view.hpp"
#include "repo/change/eng.hpp"
#include "repo/change/variations.hpp"

namespace kv {

using namespace change;

namespace {

// The window that the access rule of each command here names; build_eng_bill also asks for write
// access to "boq", since it writes bill items.
constexpr std::string_view kEngineeringWindow = "engineering_bill";

// One row of the starter split of the fee; share_s is in the scaled form that percent_to_s gives
// for a typed share, so both reach insert_stage alike.
struct TemplateStage {
  std::string_view name;
  std::int64_t share_s;
};
// The shares add up to 1000000, the whole fee: "Concept design" at 100000 takes a tenth and
// "Construction documents" at 300000 three tenths. Changing one share means changing another to
// keep that sum. The order of the rows becomes the sort order of the stages.
constexpr std::array<TemplateStage, 6> kStageTemplate = {{{"Concept design", 100000},
                                                          {"Schematic design", 150000},
                                                          {"Design development", 250000},
                                                          {"Construction documents", 300000},
                                                          {"Tender", 100000},
                                                          {"Construction stage", 100000}}};

// A text typed into a date field: blank or none is no date, else the trimmed
// text must be a calendar date; answered as YYYY-MM-DD.
Result<std::optional<std::string>> date_field(const std::optional<std::string>& text, std::string_view label) {
  if (!text) return std::optional<std::string>();
  std::string_view trimmed = trim_unicode(*text);
  if (trimmed.empty()) return std::optional<std::string>();
  // The text is read into a date and written out again instead of being passed on as typed.
  // check_deliverable relies on this one fixed form when it compares two dates as plain strings.
  auto day = read_calendar_date(trimmed);
  if (!day) return fail(not_a_date_error(label));
  return std::optional<std::string>(calendar_date_text(*day));
}

// --- Record arguments ---------------------------------------------------------

struct DeliverableArg {
  // Absent for a new deliverable; when present, save_deliverable updates that row and first checks
  // that it belongs to stage_id.
  std::optional<std::int32_t> id;
  // The access rule of save_deliverable and the project it writes to are both found through this
  // stage, so it is needed for an update as well as for a new row.
  std::int32_t stage_id = 0;
  std::string name, weight, transmittal_ref;
  // The dates and the override stay as typed text here. Null, absent and blank all come out as no
  // value, so sending a blank clears what was stored.
  std::optional<std::string> planned, submitted, approved, override_pct;
};

// The share arrives as typed text and is turned into its scaled form by percent_to_s in
// save_stage; a missing id means a new stage.
struct StageArg {
  std::optional<std::int32_t> id;
  std::string name, share;
};

}  // namespace

// Sent back, a deliverable or stage may carry the figures the view works out; they are not read.
template <>
struct Describe<DeliverableArg> {
  using T = DeliverableArg;
  // The path is that of the row type the view answers with, so a client can send back the row it
  // was given. The figures worked out by the view are listed as Skipped so that they count as
  // known fields without having a member to land in.
  static constexpr std::string_view path = "repo::change::DeliverableRow";
  static constexpr auto fields = std::tuple{Field{"id", &T::id, {.optional = true}},
                                            Field{"stageId", &T::stage_id},
                                            Field{"name", &T::name, {.label = kOwnLengthRule}},
                                            Field{"weight", &T::weight},
                                            Field{"planned", &T::planned, {.optional = true}},
                                            Field{"submitted", &T::submitted, {.optional = true}},
                                            Field{"approved", &T::approved, {.optional = true}},
                                            Field{"earnedOverridePct", &T::override_pct, {.optional = true}},
                                            Field{"transmittalRef", &T::transmittal_ref, {.label = kOwnLengthRule}},
                                            Skipped<std::string>{"status"},
                                            Skipped<std::string>{"earnedPct"}};
};
template <>
struct Describe<StageArg> {
  using T = StageArg;
  static constexpr std::string_view path = "repo::change::StageRow";
  static constexpr auto fields = std::tuple{Field{"id", &T::id, {.optional = true}},
                                            Field{"name", &T::name, {.label = kOwnLengthRule}},
                                            Field{"sharePct", &T::share},
                                            Skipped<std::optional<std::int32_t>>{"boqItemId", {.optional = true}},
                                            Skipped<std::string>{"amount"},
                                            Skipped<std::string>{"progressPct"},
                                            Skipped<std::string>{"earned"},
                                            Skipped<bool>{"claimedInIpc"},
                                            Skipped<std::vector<DeliverableArg>>{"deliverables"}};
};

namespace {

const TypeRegistration kDeliverableRowType{described_type<DeliverableArg>()};
const TypeRegistration kStageRowType{described_type<StageArg>()};
const TypeRegistration kEngViewType{described_type<EngView>()};
const RecordTwin kDeliverableTwin{twin_of<EngDeliverable>()};
const RecordTwin kStageTwin{twin_of<EngStage>()};

// Decodes the stage by hand instead of through read_record_arg, which save_deliverable uses,
// because one refusal has to be reworded. Failure is thrown as an ArgumentError, not returned, so
// callers get a plain StageArg.
StageArg stage_arg(const Args& args, std::string_view key) {
  std::string reason;
  auto stage = decode_record<StageArg>(args.value(key), &reason);
  // The reason is compared as exact text, so this line depends on the decoder's wording: if that
  // wording changes, a null list is still refused but with the decoder's own message.
  if (!stage) {
    // A null list of deliverables is refused as a missing one; no other field is a list.
    if (reason == "invalid type: null, expected a sequence") reason = "missing field `deliverables`";
    throw ArgumentError{std::string(key), std::move(reason)};
  }
  return std::move(*stage);
}

// --- Commands -----------------------------------------------------------------

Result<Json> get_eng(Call& call) {
  // A missing cutoff is passed on as none, and load_eng_view then works out the figures as of
  // today.
  return record_json(KV_TRY(load_eng_view(call, call.args.integer("projectId"), call.args.opt_text("cutoff"))));
}

// The three texts are parsed and scaled before the project change starts, so a bad number is
// refused without touching the project. The fee is stored through store_c, while the two
// percentages use the other scale, through percent_to_s.
Result<Json> save_eng_settings(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  const std::string fee = call.args.text("fee"), sub = call.args.text("subPct"), appr = call.args.text("apprPct");
  const std::int64_t fee_c = KV_TRY(store_c(KV_TRY(parse_number_field(fee, "Fee"))));
  const std::int64_t sub_s = KV_TRY(percent_to_s(sub, "Earned on submission"));
  const std::int64_t appr_s = KV_TRY(percent_to_s(appr, "Earned on approval"));
  KV_TRY(write_project_change(call, project_id, call.args.integer("version"),
                              [&](Connection& conn, std::int32_t) -> Result<ProjectChange> {
    // This comes before the update so that a project whose settings were never saved has a row to
    // change; build_eng_bill keeps the same order before it links a bill.
    KV_CHECK(ensure_eng_settings(conn, project_id));
    KV_CHECK(update_eng_settings(conn, project_id, fee_c, sub_s, appr_s));
    // The audit entry keeps the texts as they were typed, not the scaled numbers that were stored.
    return ProjectChange{Json(nullptr), AuditEvent{.entity = "eng_settings",
                                                   .entity_id = project_id,
                                                   .action = "update",
                                                   .after = Json{{"fee", fee}, {"sub", sub}, {"appr", appr}}}};
  }));
  return Json(nullptr);
}

Result<Json> apply_stage_template(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  // Live stages alone are counted, so the template can be applied again once each stage has been
  // deleted, but a single live stage blocks it. This keeps the shares from adding up to more than
  // the whole through a second application.
  if (KV_TRY(count_live_stages(*call.gate->connection, project_id)) > 0) {
    return fail(CommandError::invalid("The template is for a new engineering bill; this one already has stages."));
  }
  KV_TRY(write_project_change(call, project_id, call.args.integer("version"),
                              [&](Connection& conn, std::int32_t) -> Result<ProjectChange> {
    // The time is taken once, so the six stages carry the same timestamp.
    const std::string now = now_rfc3339();
    std::int32_t sort = 0;
    for (const TemplateStage& stage : kStageTemplate) {
      // sort++ numbers the stages from 0 to 5 in the order of the table. A failed insert leaves
      // the callback with the error, so the remaining stages are not tried.
      KV_TRY(insert_stage(conn, project_id, stage.name, stage.share_s, sort++, now));
    }
    return ProjectChange{.result = Json(nullptr), .audited = false};
  }));
  return Json(nullptr);
}

// The trimmed name: empty is refused with `required`; it must fit a workbook cell.
Result<std::string> record_name(std::string_view text, std::string_view required, std::string_view label) {
  // Trimming comes first, so a name made of spaces counts as empty, and the length check applies
  // to the text that will be stored.
  std::string name(trim_unicode(text));
  if (name.empty()) return fail(CommandError::invalid(required));
  KV_CHECK(check_cell_chars(name, label));
  return name;
}

// Creates or updates a stage and answers its id in both cases, so the caller learns the id of a
// new one. Name and share are checked before the project change begins. The share is checked on
// its own: nothing here compares the total over the project's stages with 100.
Result<Json> save_stage(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  const StageArg stage = stage_arg(call.args, "stage");
  const std::string name = KV_TRY(record_name(stage.name, "Stage name is required.", "Stage"));
  const std::int64_t share_s = KV_TRY(percent_to_s(stage.share, "Share"));
  auto done = KV_TRY(write_project_change(call, project_id, call.args.integer("version"),
                                          [&](Connection& conn, std::int32_t) -> Result<ProjectChange> {
    const std::string now = now_rfc3339();
    std::int32_t id = 0;
    if (stage.id) {
      id = *stage.id;
      // Access was granted for the projectId argument, but the stage id comes from inside the
      // record. Without this comparison, a user with rights on one project could change a stage of
      // another.
      if (KV_TRY(row_project(conn, ProjectTable::EngStages, id)) != project_id) {
        return fail(CommandError::not_found(std::string(kStageNotFound)));
      }
      KV_CHECK(update_stage(conn, id, name, share_s, now));
    } else {
      // A new stage takes the next sort position of the project; the update above passes no
      // position, so an edited stage stays where it is.
      id = KV_TRY(insert_stage(conn, project_id, name, share_s, KV_TRY(next_stage_sort(conn, project_id)), now));
    }
    return ProjectChange{.result = Json(id), .audited = false};
  }));
  return std::move(done.result);
}

// The command receives no project id, so the project is looked up from the stage, matching the
// row-based access rule it is registered with.
Result<Json> delete_stage(Call& call) {
  Connection& conn = *call.gate->connection;
  const std::int32_t stage_id = call.args.integer("id");
  const std::int32_t project_id = KV_TRY(row_project(conn, ProjectTable::EngStages, stage_id));
  // The linked BOQ item is read before the deletion because it decides whether deletion is allowed
  // and is then deleted along with the stage. A stage that was never built into the bill has none,
  // and both steps are skipped.
  const std::optional<std::int32_t> item = KV_TRY(stage_item(conn, stage_id));
  if (item && KV_TRY(item_has_period_quantities(conn, *item))) {
    return fail(CommandError::invalid(
        "This stage has been claimed in a payment application. Set its share to 0 instead of deleting it."));
  }
  KV_TRY(write_project_change(call, project_id, call.args.integer("version"),
                              [&](Connection& c, std::int32_t) -> Result<ProjectChange> {
    const std::string now = now_rfc3339();
    // Stage and item are deleted within the same project change; deleting the stage alone would
    // leave its item in the bill until the next build sweeps it.
    KV_CHECK(soft_delete_stage(c, stage_id, now));
    if (item) KV_CHECK(soft_delete_item(c, *item, now));
    return ProjectChange{.result = Json(nullptr), .audited = false};
  }));
  return Json(nullptr);
}

// The checks of a deliverable across its fields, first failure first.
Result<void> check_deliverable(const std::optional<std::string>& submitted, const std::optional<std::string>& approved,
                               const std::optional<Decimal>& override_pct, const Decimal& weight) {
  // Comparing the strings gives date order because date_field wrote both as YYYY-MM-DD:
  // "2024-03-05" sorts before "2024-03-10". Equal dates pass, so approval on the day of submission
  // is accepted.
  if (submitted && approved && *approved < *submitted) {
    return fail(CommandError::invalid("The approval date cannot be before the submission date."));
  }
  if (approved && !submitted) return fail(CommandError::invalid("Set the submission date before the approval date."));
  // Both ends are allowed: 0 and 100 pass, 100.01 is refused. The comparison is made on the typed
  // decimal, before store_s scales it.
  if (override_pct && (override_pct->is_negative() || *override_pct > Decimal(100))) {
    return fail(CommandError::invalid("Earned % must be between 0 and 100."));
  }
  // A weight of zero is accepted; only values below it are refused.
  if (weight.is_negative()) return fail(CommandError::invalid("Weight cannot be negative."));
  return ok();
}

// Validates the whole record first, then writes it in one project change and answers the id. The
// order of the checks decides which message a user sees when several fields are wrong: name,
// weight, override, dates, then the rules across fields.
Result<Json> save_deliverable(Call& call) {
  Connection& conn = *call.gate->connection;
  const DeliverableArg arg = read_record_arg<DeliverableArg>(call.args, "deliverable");
  // The project comes from the stage named in the record, since the command has no projectId
  // argument.
  const std::int32_t project_id = KV_TRY(row_project(conn, ProjectTable::EngStages, arg.stage_id));
  DeliverableFields fields;
  fields.name = KV_TRY(record_name(arg.name, "Deliverable name is required.", "Deliverable"));
  const Decimal weight = KV_TRY(parse_number_field(arg.weight, "Weight"));
  std::optional<Decimal> override_pct;
  // A blank override means none and must not reach the number parser. It differs from "0", which
  // is stored as an override of zero.
  if (arg.override_pct && !trim_unicode(*arg.override_pct).empty()) {
    override_pct = KV_TRY(parse_number_field(*arg.override_pct, "Earned %"));
  }
  fields.planned = KV_TRY(date_field(arg.planned, "Planned"));
  fields.submitted = KV_TRY(date_field(arg.submitted, "Submitted"));
  fields.approved = KV_TRY(date_field(arg.approved, "Approved"));
  KV_CHECK(check_deliverable(fields.submitted, fields.approved, override_pct, weight));
  // Scaling waits until check_deliverable has passed, so the range rules work on exact decimals;
  // store_s can still fail, and its error is returned.
  fields.weight_s = KV_TRY(store_s(weight));
  if (override_pct) fields.override_pct_s = KV_TRY(store_s(*override_pct));
  fields.transmittal_ref = std::string(trim_unicode(arg.transmittal_ref));
  KV_CHECK(check_cell_chars(fields.transmittal_ref, "Transmittal ref."));
  // An id must name a live deliverable of this stage: a deliverable never moves.
  if (arg.id && KV_TRY(deliverable_stage(conn, *arg.id)) != arg.stage_id) {
    return fail(CommandError::not_found(std::string(kDeliverableNotFound)));
  }
  auto done = KV_TRY(write_project_change(call, project_id, call.args.integer("version"),
                                          [&](Connection& c, std::int32_t) -> Result<ProjectChange> {
    const std::string now = now_rfc3339();
    std::int32_t id = 0;
    if (arg.id) {
      id = *arg.id;
      // The stage is not passed here: the check above has already established that the row belongs
      // to arg.stage_id.
      KV_CHECK(update_deliverable(c, id, fields, now));
    } else {
      id = KV_TRY(insert_deliverable(c, arg.stage_id, fields, KV_TRY(next_deliverable_sort(c, arg.stage_id)), now));
    }
    // The audit entry holds the argument as it was sent, so it can differ from the stored row in
    // spacing and date form, and it includes the skipped figures if the client sent them.
    return ProjectChange{Json(id), AuditEvent{.entity = "eng_deliverable",
                                              .entity_id = id,
                                              .action = "save",
                                              .after = call.args.value("deliverable")}};
  }));
  return std::move(done.result);
}

// The project is reached in two steps, from the deliverable to its stage and from the stage to its
// project, because the command is given just the deliverable's id.
Result<Json> delete_deliverable(Call& call) {
  Connection& conn = *call.gate->connection;
  const std::int32_t id = call.args.integer("id");
  const std::int32_t stage_id = KV_TRY(deliverable_stage(conn, id));
  const std::int32_t project_id = KV_TRY(row_project(conn, ProjectTable::EngStages, stage_id));
  KV_TRY(write_project_change(call, project_id, call.args.integer("version"),
                              [&](Connection& c, std::int32_t) -> Result<ProjectChange> {
    KV_CHECK(soft_delete_deliverable(c, id, now_rfc3339()));
    return ProjectChange{.result = Json(nullptr), .audited = false};
  }));
  return Json(nullptr);
}

// The bill the stage items go to: the linked bill while it is live, else the
// project's first live "eng" bill or a new one, then linked and paid as "eng".
Result<std::int32_t> resolve_eng_bill(Connection& conn, std::int32_t project_id, std::optional<std::int32_t> linked) {
  // A linked bill that is still live is used as it is, without being linked or marked again. A
  // deleted one falls through to the search, and the new link replaces the old.
  if (linked && KV_TRY(bill_is_live(conn, *linked))) return *linked;
  const std::int32_t bill = KV_TRY(boq::find_or_create_bill_of_kind(conn, project_id, "eng", "ENG", "Engineering services"));
  KV_CHECK(set_eng_bill(conn, project_id, bill));
  KV_CHECK(set_bill_pay_eng(conn, bill));
  return bill;
}

// Brings the BOQ bill in line with the stages and can be run repeatedly: items that are still live
// are updated in place, missing ones are inserted, and leftovers of former stages are removed.
// Items are matched through the id stored on the stage, not by name or reference, so renaming a
// stage does not produce a second item.
Result<Json> build_eng_bill(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  // Loaded without a cut-off, so the view is as of today. The fee check, the linked bill and the
  // stage amounts used below all come from this one reading.
  const EngView view = KV_TRY(load_eng_view(call, project_id, std::nullopt));
  if (view.settings.fee.sign() <= 0) return fail(CommandError::invalid("Set the fee first."));
  KV_TRY(write_project_change(call, project_id, call.args.integer("version"),
                              [&](Connection& conn, std::int32_t) -> Result<ProjectChange> {
    KV_CHECK(ensure_eng_settings(conn, project_id));
    const std::int32_t bill = KV_TRY(resolve_eng_bill(conn, project_id, view.settings.bill_id));
    const std::string now = now_rfc3339();
    // The items that belong to a current stage after this build; the sweep at the end spares them.
    std::set<std::int32_t> kept;
    for (std::size_t i = 0; i < view.stages.size(); ++i) {
      const EngStage& stage = view.stages[i];
      const std::int64_t rate_s = KV_TRY(store_s(stage.amount));
      // Updating in place keeps the item's id, and with it the period quantities claimed against
      // it. Just the name and rate are passed, so an existing item is not given a new reference or
      // position. A stage whose item was deleted gets a new one below.
      if (stage.boq_item_id && KV_TRY(item_is_live(conn, *stage.boq_item_id))) {
        KV_CHECK(update_stage_item(conn, *stage.boq_item_id, stage.name, rate_s, now));
        kept.insert(*stage.boq_item_id);
        continue;
      }
      // Each stage becomes one item with the stage's whole amount as its rate. References count
      // from 1 and sort positions go up in tens: the third stage (i = 2) gets eng_item_ref(3) and
      // sort 20.
      boq::NewItemRow row{.project_id = project_id,
                          .bill_id = bill,
                          .reference = eng_item_ref(i + 1),
                          .description = stage.name,
                          .unit = "stage",
                          .qty_s = 10000,
                          .rate_s = rate_s,
                          .sort = static_cast<std::int32_t>(i * 10)};
      row.basis = "eng";
      const std::int32_t item = KV_TRY(boq::insert_item(conn, row));
      // The link is what lets the next build find this item again; without it, each run would
      // insert another item for the same stage.
      KV_CHECK(set_stage_item(conn, stage.id, item));
      kept.insert(item);
    }
    // Items typed into the bill by hand are the user's: only items that a
    // stage once owned are swept, and a claimed one stays.
    for (std::int32_t item : KV_TRY(stage_items_in_bill(conn, bill))) {
      if (kept.contains(item) || KV_TRY(item_has_period_quantities(conn, item))) continue;
      KV_CHECK(soft_delete_item(conn, item, now));
    }
    // Runs after the inserts, updates and deletions so that it sees the bill in its final state;
    // if it fails, the error leaves the callback in place of a finished change.
    KV_CHECK(boq::check_boq_amounts(conn, project_id));
    return ProjectChange{Json(nullptr),
                         AuditEvent{.entity = "eng_bill",
                                    .entity_id = bill,
                                    .action = "build",
                                    .after = Json{{"stages", static_cast<std::int32_t>(view.stages.size())}}}};
  }));
  return Json(nullptr);
}

}  // namespace

// Takes the connection and session from the call's gate and hands over to the overload below,
// which needs no Call.
Result<EngView> load_eng_view(Call& call, std::int32_t project_id, const std::optional<std::string>& cutoff) {
  return load_eng_view(*call.gate->connection, call.gate->session, project_id, cutoff);
}

Result<EngView> load_eng_view(Connection& conn, const Session& session, std::int32_t project_id,
                              const std::optional<std::string>& cutoff) {
  std::chrono::sys_days day = local_calendar_day();
  // A missing or blank cut-off keeps today's local date. Other text must be a calendar date: a
  // mistyped one is refused, not quietly replaced by today.
  if (std::string_view text = cutoff ? trim_unicode(*cutoff) : std::string_view(); !text.empty()) {
    auto read = read_calendar_date(text);
    if (!read) return fail(not_a_date_error("Cut-off"));
    day = *read;
  }
  // The stored settings and stages are read here, and eng_view combines them with the day into the
  // view's figures, so those are worked out anew on each load.
  const EngSettings settings = KV_TRY(read_eng_settings(conn, project_id));
  return eng_view(settings, KV_TRY(load_eng_stages(conn, project_id)), day);
}

void add_engineering_commands(CommandList& t) {
  // Shared by the commands that carry a projectId argument; those without one have to find the
  // project through a row instead.
  const AccessRule write{kEngineeringWindow, Level::Write, "projectId"};
  t.push_back({.name = "get_eng",
               .params = {{"projectId", "i32"}, {"cutoff", "string?"}},
               .result = "EngView",
               .body = get_eng,
               .access = AccessRule{kEngineeringWindow, Level::Read, "projectId"}});
  t.push_back({.name = "save_eng_settings",
               .params = {{"projectId", "i32"}, {"version", "i32"}, {"fee", "string"}, {"subPct", "string"},
                          {"apprPct", "string"}},
               .result = "unit",
               .body = save_eng_settings,
               .access = write});
  t.push_back({.name = "apply_stage_template",
               .params = {{"projectId", "i32"}, {"version", "i32"}},
               .result = "unit",
               .body = apply_stage_template,
               .access = write});
  t.push_back({.name = "save_stage",
               .params = {{"projectId", "i32"}, {"version", "i32"}, {"stage", "StageRow"}},
               .result = "i32",
               .body = save_stage,
               .access = write});
  // With no projectId among the parameters, the access rule starts from the row of eng_stages that
  // "id" names.
  t.push_back({.name = "delete_stage",
               .params = {{"id", "i32"}, {"version", "i32"}},
               .result = "unit",
               .body = delete_stage,
               .access = row_access(kEngineeringWindow, Level::Write, "id", "eng_stages")});
  // Access is decided by the stageId inside the deliverable record, the same field from which
  // save_deliverable finds the project. A new deliverable has no row of its own yet, so its id
  // could not serve.
  t.push_back({.name = "save_deliverable",
               .params = {{"version", "i32"}, {"deliverable", "DeliverableRow"}},
               .result = "i32",
               .body = save_deliverable,
               .access = AccessRule{.window = kEngineeringWindow,
                                    .level = Level::Write,
                                    .row_table = "eng_stages",
                                    .record_arg = "deliverable",
                                    .record_field = "stageId"}});
  t.push_back({.name = "delete_deliverable",
               .params = {{"id", "i32"}, {"version", "i32"}},
               .result = "unit",
               .body = delete_deliverable,
               .access = row_access(kEngineeringWindow, Level::Write, "id", "eng_deliverables")});
  // Write access to the engineering window alone is not enough here, because the build inserts,
  // changes and deletes items in the BOQ.
  t.push_back({.name = "build_eng_bill",
               .params = {{"projectId", "i32"}, {"version", "i32"}},
               .result = "unit",
               .body = build_eng_bill,
               .access = write.also("boq", Level::Write)});
}

}  // namespace kv
