// Milestones: listing with values and claimed quantities, saves, deletes,
// and claiming the linked item's full quantity in an application.
#include <array>

#include "base/utf8_text.hpp"
#include "base/opt_json.hpp"
#include "commands/change/wire.hpp"
#include "commands/families.hpp"
#include "commands/project_write.hpp"
#include "commands/valuation/valuation.hpp"
#include "domain/text_fields.hpp"
#include "repo/boq/items.hpp"
#include "repo/change/milestones.hpp"
#include "repo/change/variations.hpp"

namespace kv::change {

namespace {

// Lists, saves, deletes and claims milestones through the four commands registered at the end. A
// save checks and normalises its fields first, then inserts or updates inside write_project_change
// under the version the caller sent. A claim writes nothing itself: it turns the linked item's
// contract quantity into one quantity edit and hands that to save_period_quantities. The functions
// share no state beyond the call's connection, and a failed step returns its error at once.
const TypeRegistration kMilestoneType{described_type<Milestone>()};


// The output starts as an array so that a project without milestones gives an empty list.
Result<Json> list_milestones(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  Json out = Json::array();
  for (const Milestone& m : KV_TRY(load_milestone_rows(conn_of(call), project_id))) out.push_back(record_json(m));
  return out;
}

// A milestone sent with an id is updated, one without is inserted; both give back the id. The
// field checks come before the write, so a bad field is refused without starting one.
Result<Json> save_milestone(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  const Milestone sent = read_record_arg<Milestone>(call.args, "milestone");
  Connection& conn = conn_of(call);
  Milestone stored = sent;
  stored.no = std::string(trim_unicode(sent.no));
  stored.evidence_ref = std::string(trim_unicode(sent.evidence_ref));
  if (stored.no.empty()) return fail(CommandError::invalid("Milestone number is required."));
  // Access is granted for projectId alone, so the linked item's own project has to be compared. An
  // item of another project is reported as not found.
  if (sent.item_id && KV_TRY(row_project(conn, ProjectTable::BoqItems, *sent.item_id)) != project_id) {
    return fail(CommandError::not_found(boq::kItemNotFound));
  }
  // Both dates may be absent and then stay absent. A given date is checked first and put into
  // canonical form only afterwards.
  stored.planned_date = KV_TRY(optional_date(sent.planned_date, "Planned date"));
  if (stored.planned_date) stored.planned_date = canonical_date(*stored.planned_date);
  stored.achieved_date = KV_TRY(optional_date(sent.achieved_date, "Achieved date"));
  if (stored.achieved_date) stored.achieved_date = canonical_date(*stored.achieved_date);
  auto outcome = write_project_change(call, project_id, call.args.integer("version"),
                                      [&](Connection& c, std::int32_t) -> Result<ProjectChange> {
    std::int32_t id = 0;
    if (sent.id) {
      id = *sent.id;
      // The id comes from the caller, so its row must belong to the project that access was
      // granted for before it is overwritten.
      if (KV_TRY(row_project(c, ProjectTable::Milestones, id)) != project_id) {
        return fail(CommandError::not_found(kMilestoneNotFound));
      }
      KV_CHECK(update_milestone(c, id, stored));
    } else {
      id = KV_TRY(insert_milestone(c, project_id, stored));
    }
    Json after = Json::object();
    after["no"] = sent.no;
    after["achieved"] = opt_json(stored.achieved_date);
    return ProjectChange{Json(id), AuditEvent{.entity = "milestone", .entity_id = id, .action = "save",
                                              .after = std::move(after)}};
  });
  if (!outcome) return fail(outcome.error());
  // Carries the id out of the write, which is how the caller learns the number of a new milestone.
  return std::move(outcome->result);
}

Result<Json> delete_milestone(Call& call) {
  return delete_row_unaudited(call, ProjectTable::Milestones, soft_delete_milestone);
}


// The linked item's BOQ quantity as the cumulative applied ("sub", latest
// draft) or certified ("appr", latest submitted) quantity, through the
// application's own quantity writer (its access, version and audit).
Result<Json> claim_milestone(Call& call) {
  const std::int32_t id = call.args.integer("id");
  // Anything other than "sub" takes the certifying path.
  const bool applied = call.args.text("which") == "sub";
  Connection& conn = conn_of(call);
  const std::int32_t project_id = KV_TRY(row_project(conn, ProjectTable::Milestones, id));
  const MilestoneClaim milestone = KV_TRY(milestone_claim(conn, id));
  // The quantity to claim comes from the item, so an unlinked milestone has nothing to claim.
  if (!milestone.item_id) return fail(CommandError::invalid("Link the milestone to its BOQ item first."));
  // Only an application can be held up here, never a certification. A milestone with an achieved
  // date but blank evidence is refused once with the CONFIRM text; the same call with confirm set
  // goes on.
  if (applied && !call.args.flag("confirm") &&
      (!milestone.achieved_date || trim_unicode(milestone.evidence).empty())) {
    return fail(CommandError::invalid(
        "CONFIRM: This milestone is not recorded as achieved with evidence. Claim it anyway?"));
  }
  // Applying looks for the latest draft and certifying for the latest submitted application.
  // Having none is an error, since no application is created here.
  const auto period = KV_TRY(latest_period_of_status(conn, project_id, applied ? "draft" : "submitted"));
  if (!period) {
    return fail(CommandError::invalid(applied
                                          ? "There is no draft application to claim in. Start one in Payment "
                                            "applications."
                                          : "There is no submitted application to certify in."));
  }
  QtyEdit edit;
  edit.item_id = *milestone.item_id;
  edit.which = applied ? Which::Sub : Which::Appr;
  // The whole contract quantity is sent, not what remains. For an item of 12 the edit says 12 even
  // if 5 were claimed before, and a repeated claim sends 12 again rather than adding to it.
  edit.qty = scaled_text_from_s(KV_TRY(item_contract_qty(conn, *milestone.item_id)));
  KV_CHECK(save_period_quantities(call, *period, call.args.integer("version"), {edit}));
  return Json(nullptr);
}

}  // namespace

}  // namespace kv::change

namespace kv {

// Listing needs read access and saving or deleting needs write access to "milestone_payments". The
// using directive brings in the command bodies, which live in kv::change.
void add_milestone_commands(CommandList& t) {
  using namespace change;
  t.push_back({.name = "list_milestones",
               .params = {{"projectId", "i32"}},
               .result = "list<Milestone>",
               .body = list_milestones,
               .access = AccessRule{"milestone_payments", Level::Read, "projectId"}});
  t.push_back({.name = "save_milestone",
               .params = {{"projectId", "i32"}, {"version", "i32"}, {"milestone", "Milestone"}},
               .result = "i32",
               .body = save_milestone,
               .access = AccessRule{"milestone_payments", Level::Write, "projectId"}});
  // The caller sends only a row id here, so the access rule goes through the "milestones" row
  // instead of a project argument.
  t.push_back({.name = "delete_milestone",
               .params = {{"id", "i32"}, {"version", "i32"}},
               .result = "unit",
               .body = delete_milestone,
               .access = row_access("milestone_payments", Level::Write, "id", "milestones")});
  // Access, version and audit are those of the application's quantity writer.
  t.push_back({.name = "claim_milestone",
               .params = {{"id", "i32"}, {"version", "i32"}, {"which", "Which"}, {"confirm", "bool"}},
               .result = "unit",
               .body = claim_milestone,
               .access = row_access("payment_applications", Level::Write, "id", "milestones").also("projects")});
}

}  // namespace kv
