// The life of a subcontract certificate: start the next one, set its
// quantities and values while it is open, submit, certify, reopen, delete.
// Every change goes through the project's write path; only the start and the
// transitions leave an audit row.
#include <nlohmann/json.hpp>

#include "auth/gate.hpp"
#include "base/utf8_text.hpp"
#include "base/type_desc.hpp"
#include "commands/families.hpp"
#include "commands/project_write.hpp"
#include "domain/valuation/fields.hpp"
#include "repo/record.hpp"
#include "repo/subcontracts/cert_writes.hpp"
#include "repo/subcontracts/certificates.hpp"
#include "repo/subcontracts/views.hpp"
#include "repo/subcontracts/lines.hpp"
#include "repo/subcontracts/subcontracts.hpp"
#include "repo/valuation/periods_view.hpp"

namespace kv {

namespace {

// Each command finds the owning subcontract and project first, since write_project_change needs
// the project id along with the caller's version. State checks and most parsing also come before
// that call; the rows are written inside the callback, on the connection it receives. Quantities
// and values share check_sc_cert_editable, while a transition picks its write from the requested
// action and the status read beforehand. Starting and reopening both look at the latest
// certificate, because each certificate builds on the one before it.
struct ScQtyEdit {
  std::int32_t line_id = 0;
  std::optional<std::string> qty_cum;
  std::optional<std::string> this_qty;
};

}  // namespace

// An edit from an object, or from an array of its three values in field order.
template <>
struct Describe<ScQtyEdit> {
  using T = ScQtyEdit;
  static constexpr std::string_view path = "repo::subcontract::ScQtyEdit";
  static constexpr bool positional = true;
  static constexpr auto fields =
      std::tuple{Field{"lineId", &T::line_id},
                 Field{"qtyCum", &T::qty_cum, {.optional = true, .doc = " Cumulative quantity …"}},
                 Field{"thisQty", &T::this_qty, {.optional = true, .doc = " … or this certificate's quantity."}}};
};

namespace {

// The specialization has to come before this first use of described_type on ScQtyEdit. It stands
// outside the unnamed namespace because Describe is not a member of that namespace.
const TypeRegistration kScQtyEditType{described_type<ScQtyEdit>()};

// The edits in order; a list of other than three values is no edit.
std::vector<ScQtyEdit> read_qty_edits(const Args& args) {
  std::vector<ScQtyEdit> out;
  for (const Json& item : args.value("edits")) {
    // This text stands when an array of the wrong length skips decode_record, as [12, "40"] does.
    // For other items decode_record gets the pointer and can give its own reason.
    std::string reason = "invalid type: sequence, expected struct ScQtyEdit";
    std::optional<ScQtyEdit> edit;
    if (!item.is_array() || item.size() == 3) edit = decode_record<ScQtyEdit>(item, &reason);
    // One bad item throws and the whole list is dropped. This happens before the command has
    // looked anything up or written anything.
    if (!edit) throw ArgumentError{"edits", std::move(reason)};
    out.push_back(std::move(*edit));
  }
  return out;
}

// Blank text counts as not given, just like an absent value; "0" is given.
bool given(const std::optional<std::string>& text) { return text && !trim_unicode(*text).empty(); }

AuditEvent cert_audit(std::int32_t id, std::string action, std::optional<Json> before, Json after) {
  return AuditEvent{.entity = "sc_certificate", .entity_id = id, .action = std::move(action),
                    .before = std::move(before), .after = std::move(after)};
}

struct EditableCert {
  std::int32_t subcontract_id = 0;
  std::int32_t project_id = 0;
};

// The owner chain of an open certificate: "Certificate not found.", then the
// lock, then "Subcontract not found.".
Result<EditableCert> check_sc_cert_editable(Connection& conn, std::int32_t cert_id) {
  std::int32_t subcontract_id = KV_TRY(sc_cert_subcontract(conn, cert_id));
  ScCertState state = KV_TRY(sc_cert_state(conn, cert_id));
  // A paid certificate is locked too and gets the same message as a certified one.
  if (state.status != "draft" && state.status != "submitted") {
    return fail(CommandError::invalid("A certified certificate is locked."));
  }
  return EditableCert{subcontract_id, KV_TRY(subcontract_project(conn, subcontract_id))};
}

Result<Json> start_sc_cert_command(Call& call) {
  Connection& conn = *call.gate->connection;
  std::int32_t subcontract_id = call.args.integer("subcontractId");
  std::int32_t project_id = KV_TRY(subcontract_project(conn, subcontract_id));
  std::string cutoff = date_text(KV_TRY(parse_date_field(call.args.text("cutoff"), "Cut-off")));
  std::optional<ScCertState> latest = KV_TRY(latest_sc_cert(conn, subcontract_id));
  // Together with the latest-only rule for reopening, this keeps every certificate before the
  // latest one closed, so the quantities a new certificate builds on do not move under it.
  if (latest && (latest->status == "draft" || latest->status == "submitted")) {
    return fail(CommandError::invalid("Certify the open certificate before starting the next one."));
  }
  // The comparison is between texts, so it depends on date_text writing dates whose character
  // order is their date order. An equal cut-off is refused as well.
  if (latest && !(cutoff > latest->cutoff)) {
    return fail(CommandError::invalid("The cut-off must be after the previous certificate's cut-off."));
  }
  // With No. 3 as the latest the new certificate is No. 4 and takes the id of No. 3 as its
  // previous one. The first certificate is No. 1 and has no previous id.
  std::int32_t no = latest ? latest->no + 1 : 1;
  std::optional<std::int32_t> previous = latest ? std::optional<std::int32_t>(latest->id) : std::nullopt;
  auto done = KV_TRY(write_project_change(call, project_id, call.args.integer("version"),
                                          [&](Connection& c, std::int32_t) -> Result<ProjectChange> {
    std::int32_t id = KV_TRY(insert_sc_cert(c, subcontract_id, no, cutoff, previous));
    return ProjectChange{Json(id), cert_audit(id, "create", std::nullopt, Json{{"no", no}, {"cutoff", cutoff}})};
  }));
  return std::move(done.result);
}

Result<Json> set_sc_cert_quantities_command(Call& call) {
  Connection& conn = *call.gate->connection;
  std::int32_t cert_id = call.args.integer("id");
  std::vector<ScQtyEdit> edits = read_qty_edits(call.args);
  EditableCert cert = KV_TRY(check_sc_cert_editable(conn, cert_id));
  // Cumulative quantities of the preceding certificate by line id. The map stays empty for a first
  // certificate, where this certificate's quantity and the cumulative one are the same.
  std::map<std::int32_t, Decimal> previous;
  if (auto prev = KV_TRY(previous_sc_cert(conn, cert_id))) previous = KV_TRY(load_sc_cert_quantities(conn, *prev));
  auto done = KV_TRY(write_project_change(call, cert.project_id, call.args.integer("version"),
                                          [&](Connection& c, std::int32_t) -> Result<ProjectChange> {
    for (const ScQtyEdit& e : edits) {
      // The access rule covers only the certificate, so every edited line must be shown to belong
      // to the same subcontract.
      if (!KV_TRY(sc_line_live_in(c, e.line_id, cert.subcontract_id))) {
        return fail(CommandError::not_found(kScLineNotFound));
      }
      // Both texts are parsed even though a cumulative quantity wins, so an unreadable second
      // value still fails the change.
      std::optional<Decimal> cum, this_qty;
      if (given(e.qty_cum)) cum = KV_TRY(parse_number_field(*e.qty_cum, "Quantity"));
      if (given(e.this_qty)) this_qty = KV_TRY(parse_number_field(*e.this_qty, "This certificate"));
      // An edit with neither value keeps this initial zero and so sets the line's cumulative
      // quantity to zero; it does not leave the line as it was.
      Decimal qty;
      if (cum) {
        qty = *cum;
      } else if (this_qty) {
        auto p = previous.find(e.line_id);
        // Only cumulative quantities are stored. With 40 on the previous certificate and 15 on
        // this one, 55 is stored; a line missing from the previous certificate stores 15. A sum
        // that does not fit is reported as an error.
        auto sum = (p != previous.end() ? p->second : Decimal()).checked_add(*this_qty);
        if (!sum) return fail(scale_overflow_error(*this_qty));
        qty = *sum;
      }
      // If a line appears twice, the later edit wins and the two do not add up, since each starts
      // from the previous certificate. With 40 before, edits of 5 and then 7 leave 47.
      KV_CHECK(upsert_sc_cert_qty(c, cert_id, e.line_id, KV_TRY(store_s(qty))));
    }
    // This comes after the loop so that it sees all the new quantities together, and its failure
    // fails the change.
    KV_CHECK(check_sc_figures_computable(c, cert.subcontract_id));
    KV_CHECK(touch_sc_cert(c, cert_id));
    return ProjectChange{.result = Json(nullptr), .audited = false};
  }));
  return std::move(done.result);
}

Result<Json> set_sc_cert_values_command(Call& call) {
  Connection& conn = *call.gate->connection;
  std::int32_t cert_id = call.args.integer("id");
  EditableCert cert = KV_TRY(check_sc_cert_editable(conn, cert_id));
  // Both amounts are parsed and converted before the write starts, so a bad number never gets as
  // far as the project's write path.
  std::int64_t mos_c = KV_TRY(store_c(KV_TRY(parse_number_field(call.args.text("mos"), "Materials on site"))));
  std::int64_t ded_c = KV_TRY(store_c(KV_TRY(parse_number_field(call.args.text("ded"), "Deductions"))));
  // The note is kept exactly as received, while the reference loses its surrounding blanks.
  std::string note = call.args.text("dedNote");
  std::string reference(trim_unicode(call.args.text("reference")));
  auto done = KV_TRY(write_project_change(call, cert.project_id, call.args.integer("version"),
                                          [&](Connection& c, std::int32_t) -> Result<ProjectChange> {
    KV_CHECK(update_sc_cert_values(c, cert_id, mos_c, ded_c, note, reference));
    return ProjectChange{.result = Json(nullptr), .audited = false};
  }));
  return std::move(done.result);
}

Result<Json> transition_sc_cert_command(Call& call) {
  Connection& conn = *call.gate->connection;
  std::int32_t cert_id = call.args.integer("id");
  std::int32_t subcontract_id = KV_TRY(sc_cert_subcontract(conn, cert_id));
  std::int32_t project_id = KV_TRY(subcontract_project(conn, subcontract_id));
  ScCertState state = KV_TRY(sc_cert_state(conn, cert_id));
  std::int32_t latest_no = KV_TRY(latest_sc_cert_no(conn, subcontract_id));
  std::optional<std::string> on = call.args.opt_text("on");
  // A blank date means today. The date is parsed for every action, so a malformed one also stops a
  // reopen or a delete, where it goes only into the audit row.
  std::string date = given(on) ? date_text(KV_TRY(parse_date_field(*on, "Date"))) : date_text(valuation_today());
  std::string action = call.args.text("action");
  auto done = KV_TRY(write_project_change(call, project_id, call.args.integer("version"),
                                          [&](Connection& c, std::int32_t) -> Result<ProjectChange> {
    const std::string& s = state.status;
    if (action == "submit" && s == "draft") {
      KV_CHECK(submit_sc_cert(c, cert_id, date));
    } else if (action == "certify" && (s == "draft" || s == "submitted")) {
      // Submitting is optional: a draft can be certified directly.
      KV_CHECK(certify_sc_cert(c, cert_id, date));
    } else if (action == "reopen" && (s == "certified" || s == "paid")) {
      // With No. 3 started, No. 2 stays closed, because the quantities of No. 3 were entered on
      // top of those of No. 2.
      if (state.no != latest_no) return fail(CommandError::invalid("Only the latest certificate can be reopened."));
      if (KV_TRY(sc_cert_has_payments(c, cert_id))) {
        return fail(CommandError::invalid("This certificate has payments. Delete them before reopening it."));
      }
      KV_CHECK(reopen_sc_cert(c, cert_id));
    } else if (action == "delete" && s == "draft") {
      // Numbers count on from the latest certificate, so deleting an earlier one would leave a
      // gap.
      if (state.no != latest_no) return fail(CommandError::invalid("Only the latest certificate can be deleted."));
      KV_CHECK(soft_delete_sc_cert(c, cert_id));
    } else {
      // An unknown action ends here too, as does a known one in the wrong status, such as
      // submitting a certified certificate.
      return fail(CommandError::invalid("Cannot " + action + " a certificate that is " + s + "."));
    }
    // The audit row holds the old status and the date, not the new status; that has to be read
    // from the action.
    return ProjectChange{Json(nullptr), cert_audit(cert_id, action, Json{{"status", s}}, Json{{"date", date}})};
  }));
  return std::move(done.result);
}

}  // namespace

// Starting is checked through the subcontract, since no certificate exists yet; the other commands
// are checked through the certificate's own id. A "unit" result goes with the null Json of the
// command body.
void add_sc_certificate_commands(CommandList& t) {
  t.push_back({.name = "start_sc_cert",
               .params = {{"subcontractId", "i32"}, {"version", "i32"}, {"cutoff", "string"}},
               .result = "i32",
               .body = start_sc_cert_command,
               .access = row_access("subcontractors", Level::Write, "subcontractId", "subcontracts")});
  t.push_back({.name = "set_sc_cert_quantities",
               .params = {{"id", "i32"}, {"version", "i32"}, {"edits", "list<ScQtyEdit>"}},
               .result = "unit",
               .body = set_sc_cert_quantities_command,
               .access = row_access("subcontractors", Level::Write, "id", "sc_certificates")});
  t.push_back({.name = "set_sc_cert_values",
               .params = {{"id", "i32"}, {"version", "i32"}, {"mos", "string"},
                          {"ded", "string"}, {"dedNote", "string", "Deduction note"},
                          {"reference", "string", "Certificate ref."}},
               .result = "unit",
               .body = set_sc_cert_values_command,
               .access = row_access("subcontractors", Level::Write, "id", "sc_certificates")});
  t.push_back({.name = "transition_sc_cert",
               .params = {{"id", "i32"}, {"version", "i32"}, {"action", "string"}, {"on", "string?"}},
               .result = "unit",
               .body = transition_sc_cert_command,
               .access = row_access("subcontractors", Level::Write, "id", "sc_certificates")});
}

}  // namespace kv
