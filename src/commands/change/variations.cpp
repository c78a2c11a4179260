// Variations: listing and detail, header and line saves, line deletion and
// the status transitions with the approval's BOQ items.
#include "commands/change/variations.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/clock.hpp"
#include "base/figure_range.hpp"
#include "base/utf8_text.hpp"
#include "commands/change/wire.hpp"
#include "commands/families.hpp"
#include "commands/project_write.hpp"
#include "domain/boq/amounts.hpp"
#include "domain/change/variation_records.hpp"
#include "domain/text_fields.hpp"
#include "export/change/vo_workbook.hpp"
#include "workspace/output_path.hpp"
#include "repo/boq/bills.hpp"
#include "repo/boq/items.hpp"
#include "repo/boq/paste.hpp"
#include "repo/change/variations.hpp"
#include "repo/sql.hpp"

namespace kv::change {

namespace {

// Runs variations from draft to decision: headers and lines are saved, transitions move the
// status, and approval integrates the lines into the BOQ. Writes go through write_project_change
// with the caller's version, and an approved variation refuses header and line changes until it is
// reopened. Line saves check that the amounts stay in range, because submission later stores their
// total. The list, the detail and the register export read through the same two loaders at the
// end, so they show the same rows.
const TypeRegistration kVariationRowType{described_type<VariationRow>()};
const TypeRegistration kVoLineRowType{described_type<VoLineRow>()};
const TypeRegistration kVariationDetailType{described_type<VariationDetail>()};
const TypeRegistration kVariationHeaderType{described_type<VariationHeader>()};

// Shared by the header save and the line save so that both refuse with the same words.
constexpr std::string_view kLocked = "An approved variation is locked. Reopen it to change it.";


// Saves pass no earlier state; a transition passes the old status as `before`.
AuditEvent variation_audit(std::int32_t id, std::string action, std::optional<Json> before, Json after) {
  return AuditEvent{.entity = "variation",
                    .entity_id = id,
                    .action = std::move(action),
                    .before = std::move(before),
                    .after = std::move(after)};
}

// Goes through load_variations, as the detail and the export do, so the three agree on the figures
// of a row.
Result<Json> list_variations(Call& call) {
  Json out = Json::array();
  for (const VariationRow& row : KV_TRY(load_variations(call, call.args.integer("projectId")))) {
    out.push_back(record_json(row));
  }
  return out;
}

Result<Json> get_variation(Call& call) {
  return record_json(KV_TRY(load_variation_detail(call, call.args.integer("id"))));
}

// Creates a variation when the header has no id and otherwise updates it, provided it is not
// approved. The header's own fields are checked before the write, the existing row inside it.
Result<Json> save_variation(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  const VariationHeader header = read_record_arg<VariationHeader>(call.args, "header");
  Connection& conn = conn_of(call);
  // The date is left blank here and filled in once it has been checked further down.
  StoredHeader stored{std::string(trim_unicode(header.reference)), std::string(trim_unicode(header.title)),
                      header.reason, "", header.integration, header.bill_id};
  if (stored.reference.empty() || stored.title.empty()) {
    return fail(CommandError::invalid("VO reference and title are required."));
  }
  // Only these two texts are accepted; there is no default for a blank choice.
  if (header.integration != "same" && header.integration != "separate") {
    return fail(CommandError::invalid("Choose how the VO is integrated: separate VO bill or the same bill."));
  }
  // A bill is optional, but a given one must belong to the project, because the access rule has
  // looked at projectId alone.
  if (header.bill_id && KV_TRY(row_project(conn, ProjectTable::Bills, *header.bill_id)) != project_id) {
    return fail(CommandError::not_found(boq::kBillNotFound));
  }
  stored.date = KV_TRY(required_date(header.date, "VO date"));
  auto outcome = write_project_change(call, project_id, call.args.integer("version"),
                                      [&](Connection& c, std::int32_t) -> Result<ProjectChange> {
    std::int32_t id = 0;
    if (header.id) {
      id = *header.id;
      // Ownership is tested before the status, so a variation of another project is reported as
      // not found and its status is not revealed.
      if (KV_TRY(row_project(c, ProjectTable::Variations, id)) != project_id) {
        return fail(CommandError::not_found(kVariationNotFound));
      }
      // Draft, pending and rejected variations can still have their header changed. The status is
      // read inside the write, on the connection that then makes the update.
      if (KV_TRY(variation_status(c, id)) == "approved") return fail(CommandError::invalid(kLocked));
      KV_CHECK(update_variation(c, id, stored));
    } else {
      id = KV_TRY(insert_variation(c, project_id, stored));
    }
    return ProjectChange{Json(id), variation_audit(id, header.id ? "update" : "create", std::nullopt,
                                                   record_json(header))};
  });
  if (!outcome) return fail(outcome.error());
  return std::move(outcome->result);
}

// The line as stored: mode checked, the item of an omission or rate change
// (and the related item of an addition) a live item of the project, numbers read.
Result<StoredLine> checked_line(Connection& conn, std::int32_t project_id, const VoLineRow& line) {
  if (line.mode != "add" && line.mode != "omit" && line.mode != "rate") {
    return fail(CommandError::invalid("A line adds work, omits work, or changes a rate."));
  }
  StoredLine stored{line.boq_item_id, std::string(trim_unicode(line.description)),
                    std::string(trim_unicode(line.unit)), 0, 0, line.mode};
  // An addition may stand alone, but an omission or a rate change has no meaning without the item
  // it alters.
  if (line.mode != "add" && !line.boq_item_id) {
    return fail(CommandError::invalid("Omissions and rate changes refer to an existing BOQ item."));
  }
  if (line.boq_item_id) {
    LineItem item = KV_TRY(line_item_lookup(conn, *line.boq_item_id));
    if (item.project_id != project_id) return fail(CommandError::not_found(boq::kItemNotFound));
    // For an omission or rate change the item's unit replaces the one sent, while its description
    // is used only if none was given. A line sent in "m" for an item measured in "m2" is stored in
    // "m2". An addition keeps its own unit and description even when it names a related item.
    if (line.mode != "add") {
      if (stored.description.empty()) stored.description = item.description;
      stored.unit = item.unit;
    }
  }
  // Comes after the item lookup, which may have filled in the description of the other modes.
  // Added work borrows nothing, so its text must be given.
  if (line.mode == "add" && stored.description.empty()) return fail(CommandError::invalid("Describe the added work."));
  // The sign of the quantity is dropped because the mode tells whether work is added or omitted:
  // -5 is stored as 5. The rate below keeps its sign.
  stored.qty_s = KV_TRY(store_s(KV_TRY(parse_number_field(line.qty, "Quantity")).abs()));
  stored.rate_s = KV_TRY(store_s(KV_TRY(parse_number_field(line.rate, "Rate"))));
  return stored;
}

// The variation's lines as its reads value them: every line's quantity ×
// rate and their total are amounts that its submission and approval store
// (its submitted amount, the items it makes), so each must lie in the
// amount's range.
Result<void> check_lines_computable(Connection& conn, std::int32_t variation_id) {
  // Loads all the variation's lines, not just the one being saved, because the total depends on
  // them together.
  const std::vector<VoLineCalc> calcs = vo_line_calcs(KV_TRY(load_variation_lines(conn, variation_id)));
  std::size_t n = 0;
  for (const VoLineCalc& calc : calcs) {
    ++n;
    // The check uses the signed quantity and effective rate that the line is valued with, not the
    // raw fields, so the figures in the message are those multiplied.
    const Decimal qty = vo_line_signed_qty(calc);
    const Decimal rate = vo_line_effective_rate(calc);
    const Decimal amount = KV_TRY(boq::line_amount(qty, rate));
    KV_CHECK(check_figure(amount, FigureKind::Amount,
                          fmt::format("The amount of line {} ({} × {})", n, decimal_text(qty), decimal_text(rate))));
  }
  // Needed besides the line checks: two amounts can each lie in range while their sum does not.
  KV_CHECK(check_figure(KV_TRY(vo_lines_total(calcs)), FigureKind::Amount, "The variation's total"));
  return ok();
}

// The caller names only the variation, so the project is looked up from it. The lock and the
// line's fields are checked before the write, and the amounts inside it.
Result<Json> save_vo_line(Call& call) {
  const std::int32_t variation_id = call.args.integer("variationId");
  const VoLineRow line = read_record_arg<VoLineRow>(call.args, "line");
  Connection& conn = conn_of(call);
  const std::int32_t project_id = KV_TRY(row_project(conn, ProjectTable::Variations, variation_id));
  if (KV_TRY(variation_status(conn, variation_id)) == "approved") return fail(CommandError::invalid(kLocked));
  const StoredLine stored = KV_TRY(checked_line(conn, project_id, line));
  auto outcome = write_project_change(call, project_id, call.args.integer("version"),
                                      [&](Connection& c, std::int32_t) -> Result<ProjectChange> {
    std::int32_t id = 0;
    if (line.id) {
      id = *line.id;
      // The variation's id goes along with the line's id because access was checked for the
      // variation and not for the line.
      KV_CHECK(update_vo_line(c, variation_id, id, stored));
    } else {
      id = KV_TRY(insert_vo_line(c, variation_id, stored));
    }
    // Must follow the insert or update, since it reads the lines back and has to see the new one.
    // Its error becomes the error of the write.
    KV_CHECK(check_lines_computable(c, variation_id));
    // A line save supplies no audit details, only an empty event; the header save and the
    // transitions describe theirs.
    return ProjectChange{Json(id), AuditEvent{}, false};
  });
  if (!outcome) return fail(outcome.error());
  return std::move(outcome->result);
}

// Only the line's id is sent, so the variation is found from the line and the project from the
// variation before the lock can be tested.
Result<Json> delete_vo_line(Call& call) {
  const std::int32_t line_id = call.args.integer("id");
  Connection& conn = conn_of(call);
  const std::int32_t variation_id = KV_TRY(line_variation(conn, line_id));
  const std::int32_t project_id = KV_TRY(row_project(conn, ProjectTable::Variations, variation_id));
  if (KV_TRY(variation_status(conn, variation_id)) == "approved") {
    return fail(CommandError::invalid("An approved variation is locked."));
  }
  KV_TRY(write_project_change(call, project_id, call.args.integer("version"),
                              [&](Connection& c, std::int32_t) -> Result<ProjectChange> {
                                KV_CHECK(delete_vo_line_row(c, line_id));
                                return ProjectChange{Json(nullptr), AuditEvent{}, false};
                              }));
  return Json(nullptr);
}

// One transition of the status machine on the variation; `date` is the decision date.
Result<void> apply_transition(Connection& conn, std::int32_t project_id, std::int32_t id, const std::string& action,
                              const std::string& status, const std::string& date) {
  // Each branch needs both the action and the status it starts from. A pair that matches none
  // falls through to the refusal at the end, so a new transition needs its own branch before it.
  const std::string now = now_rfc3339();
  if (action == "submit" && status == "draft") {
    // Checked on submission only, so a draft may be saved without lines.
    if (KV_TRY(count_variation_lines(conn, id)) == 0) {
      return fail(CommandError::invalid("Add at least one line before submitting."));
    }
    // The total is fixed at this moment from the current lines and stored with the submission.
    // Additions of 10 × 5 and 4 × 2.5 give a submitted amount of 60.
    Decimal total = KV_TRY(vo_lines_total(vo_line_calcs(KV_TRY(load_variation_lines(conn, id)))));
    return set_variation_submitted(conn, id, KV_TRY(store_c(total)), now);
  }
  if (action == "withdraw" && status == "pending") return set_variation_status(conn, id, "draft", now);
  if (action == "approve" && status == "pending") {
    // The BOQ is changed first and the variation marked afterwards, so a failed integration
    // returns before the status becomes approved.
    KV_CHECK(integrate_approved_variation(conn, project_id, id));
    return set_variation_approved(conn, id, date, now);
  }
  if (action == "reject" && status == "pending") return set_variation_status(conn, id, "rejected", now);
  // Reopening depends on how the variation was decided. A rejected one only goes back to pending;
  // an approved one has its own function, since its approval also reached into the BOQ.
  if (action == "reopen" && status == "rejected") return set_variation_status(conn, id, "pending", now);
  if (action == "reopen" && status == "approved") return reopen_approved_variation(conn, id, now);
  // Only a draft can be deleted: a pending one has to be withdrawn first, and a rejected one
  // reopened and then withdrawn.
  if (action == "delete" && status == "draft") return soft_delete_variation(conn, id, now);
  // Unknown actions end here too. Approving a draft gives "Cannot approve a variation that is
  // draft."
  return fail(CommandError::invalid(fmt::format("Cannot {} a variation that is {}.", action, status)));
}

// Reads the status once and uses it both to choose the transition and as the earlier state in the
// audit. The new state recorded there is the date, with the action as the event's name.
Result<Json> transition_vo(Call& call) {
  const std::int32_t id = call.args.integer("id");
  const std::string action = call.args.text("action");
  const std::optional<std::string> on = call.args.opt_text("on");
  Connection& conn = conn_of(call);
  const std::int32_t project_id = KV_TRY(row_project(conn, ProjectTable::Variations, id));
  const std::string status = KV_TRY(variation_status(conn, id));
  // Today unless a date is given; blank text counts as not given. Only an approval stores it on
  // the variation, but the audit records it for the other actions too.
  std::string date = local_date_today();
  if (on && !trim_unicode(*on).empty()) date = KV_TRY(required_date(*on, "Date"));
  KV_TRY(write_project_change(call, project_id, call.args.integer("version"),
                              [&](Connection& c, std::int32_t) -> Result<ProjectChange> {
                                KV_CHECK(apply_transition(c, project_id, id, action, status, date));
                                return ProjectChange{Json(nullptr),
                                                     variation_audit(id, action, Json{{"status", status}},
                                                                     Json{{"date", date}})};
                              }));
  return Json(nullptr);
}

Result<Json> export_vo_register(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  const std::string sent = call.args.text("path");
  // The path is checked before anything is loaded, so an unusable target fails early.
  const std::filesystem::path path = KV_TRY(check_output_path(call.state, sent));
  std::vector<VariationDetail> details;
  // The register keeps the order of the listing. One detail that cannot be loaded ends the export
  // before a workbook is written.
  for (const VariationRow& row : KV_TRY(load_variations(call, project_id))) {
    details.push_back(KV_TRY(load_variation_detail(call, row.id)));
  }
  Connection& conn = conn_of(call);
  // The workbook's title is the project's code and name joined by a dash.
  Statement title = KV_TRY(single(conn, "SELECT code || ' — ' || name FROM projects WHERE id = ?1", project_id));
  auto written = export_vo_workbook(details, title.column_text(0), path);
  if (!written) return fail(CommandError::workbook(written.error().text));
  // The file is written; a failure to log it does not undo that.
  (void)boq::record_export(conn, call.gate->user_id, "vo_register", sent);
  return Json(nullptr);
}

}  // namespace

// Passes today's local date to the query, so rows loaded on different days may differ where they
// depend on it.
Result<std::vector<VariationRow>> load_variations(Call& call, std::int32_t project_id) {
  return load_variation_rows(conn_of(call), project_id, local_date_today());
}

// Picks the row out of the project's whole listing instead of querying it alone, so its figures
// are those of the list. The cost is loading the full list for each detail, which the export
// repeats for every variation.
Result<VariationDetail> load_variation_detail(Call& call, std::int32_t variation_id) {
  Connection& conn = conn_of(call);
  const std::int32_t project_id = KV_TRY(row_project(conn, ProjectTable::Variations, variation_id));
  std::vector<VariationRow> rows = KV_TRY(load_variations(call, project_id));
  auto row = std::find_if(rows.begin(), rows.end(), [&](const VariationRow& r) { return r.id == variation_id; });
  // Covers a variation whose project could be found but which the listing leaves out.
  if (row == rows.end()) return fail(CommandError::not_found(kVariationNotFound));
  return VariationDetail{std::move(*row), KV_TRY(load_variation_lines(conn, variation_id))};
}

}  // namespace kv::change

namespace kv {

// Makes the commands above callable by name. The bodies trust that the access rule has been
// applied, and themselves compare only the ids that the rule does not cover.
void add_variation_commands(CommandList& t) {
  using namespace change;
  t.push_back({.name = "list_variations",
               .params = {{"projectId", "i32"}},
               .result = "list<VariationRow>",
               .body = list_variations,
               .access = AccessRule{"variations", Level::Read, "projectId"}});
  t.push_back({.name = "get_variation",
               .params = {{"id", "i32"}},
               .result = "VariationDetail",
               .body = get_variation,
               .access = row_access("variations", Level::Read, "id", "variations")});
  t.push_back({.name = "save_variation",
               .params = {{"projectId", "i32"}, {"version", "i32"}, {"header", "VariationHeader"}},
               .result = "i32",
               .body = save_variation,
               .access = AccessRule{"variations", Level::Write, "projectId"}});
  t.push_back({.name = "save_vo_line",
               .params = {{"variationId", "i32"}, {"version", "i32"}, {"line", "VoLineRow"}},
               .result = "i32",
               .body = save_vo_line,
               .access = row_access("variations", Level::Write, "variationId", "variations")});
  // This id is a line's, so the rule starts from "variation_items", where the line save starts
  // from "variations".
  t.push_back({.name = "delete_vo_line",
               .params = {{"id", "i32"}, {"version", "i32"}},
               .result = "unit",
               .body = delete_vo_line,
               .access = row_access("variations", Level::Write, "id", "variation_items")});
  t.push_back({.name = "transition_vo",
               .params = {{"id", "i32"}, {"version", "i32"}, {"action", "string"}, {"on", "string?"}},
               .result = "unit",
               .body = transition_vo,
               .access = row_access("variations", Level::Write, "id", "variations")});
  // Read access is enough because the export changes no variation; it writes a workbook and logs
  // that.
  t.push_back({.name = "export_vo_register",
               .params = {{"projectId", "i32"}, {"path", "string"}},
               .result = "unit",
               .body = export_vo_register,
               .access = AccessRule{"variations", Level::Read, "projectId"}});
}

}  // namespace kv
