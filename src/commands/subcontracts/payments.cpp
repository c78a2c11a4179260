// Payments to subcontractors (advances, interim payments against certified
// certificates, retention releases) and the paid state of the certificates
// that every payment change re-establishes; and the push of the
// subcontractors' quantities into the project's draft payment application.
#include <nlohmann/json.hpp>

#include "auth/gate.hpp"
#include "base/opt_json.hpp"
#include "base/type_desc.hpp"
#include "commands/families.hpp"
#include "commands/valuation/draft_update.hpp"
#include "commands/project_write.hpp"
#include "domain/valuation/fields.hpp"
#include "repo/json_record.hpp"
#include "repo/subcontracts/cert_writes.hpp"
#include "repo/subcontracts/certificates.hpp"
#include "repo/sql.hpp"
#include "repo/subcontracts/views.hpp"
#include "repo/subcontracts/subcontracts.hpp"
#include "repo/valuation/periods_view.hpp"

namespace kv {

namespace {

struct ScPaymentInput {
  std::optional<std::int32_t> id;
  std::string type;
  std::string date;
  std::string amount;
  std::optional<std::int32_t> cert_id;
  std::string ref;
};

ScPaymentInput read_payment(const Args& args) {
  JsonRecord r(args.value("payment"), "ScPayment");
  ScPaymentInput p;
  p.id = r.opt_int32("id");
  p.type = r.text("type");
  p.date = r.text("date");
  p.amount = r.text("amount");
  p.cert_id = r.opt_int32("certId");
  p.ref = r.text("ref");
  if (r.error()) throw ArgumentError{"payment", *r.error()};
  return p;
}

const TypeRegistration kScPaymentType{
    record_type("repo::subcontract::ScPayment", {{"id", "i32?", true},
                                                 {"type", "string"},
                                                 {"date", "string"},
                                                 {"amount", "string"},
                                                 {"certId", "i32?", true},
                                                 {"ref", "string", false, "Reference"}})};

// The payment as received, for the audit row.
Json sc_payment_json(const ScPaymentInput& p) {
  return Json{{"id", opt_json(p.id)}, {"type", p.type},         {"date", p.date},
              {"amount", p.amount},   {"certId", opt_json(p.cert_id)}, {"ref", p.ref}};
}

// Retention held now: that of the latest certified or paid certificate less every release.
Result<Decimal> retention_held(Connection& conn, std::int32_t subcontract_id) {
  ScCertData data = KV_TRY(load_sc_cert_basis(conn, subcontract_id));
  return sc_statement(data.basis, sc_cert_figures(data.basis), valuation_today()).retention_held;
}

Result<Json> save_sc_payment_command(Call& call) {
  Connection& conn = *call.gate->connection;
  std::int32_t subcontract_id = call.args.integer("subcontractId");
  ScPaymentInput in = read_payment(call.args);
  std::int32_t project_id = KV_TRY(subcontract_project(conn, subcontract_id));
  if (in.id && !KV_TRY(sc_payment_live_in(conn, *in.id, subcontract_id))) {
    return fail(CommandError::not_found(kScPaymentNotFound));
  }
  if (in.type != "advance" && in.type != "interim" && in.type != "retention") {
    return fail(CommandError::invalid("A payment is an advance, an interim payment or a retention release."));
  }
  Decimal amount = KV_TRY(parse_number_field(in.amount, "Amount"));
  if (amount <= Decimal(0)) return fail(CommandError::invalid("The amount must be above zero."));
  ScPaymentValues values{.type = in.type, .date = date_text(KV_TRY(parse_date_field(in.date, "Payment date"))),
                         .ref = in.ref};
  if (in.type == "retention") {
    Decimal available = KV_TRY(retention_held(conn, subcontract_id));
    if (in.id) available += Decimal::from_c(KV_TRY(retention_payment_amount(conn, *in.id)).value_or(0));
    if (amount > available) {
      return fail(CommandError::invalid("Only " + decimal_text_2dp(available) + " of retention is held."));
    }
  }
  if (in.type == "interim") {
    if (!in.cert_id) return fail(CommandError::invalid("Choose the certificate this payment is for."));
    if (KV_TRY(sc_cert_subcontract(conn, *in.cert_id)) != subcontract_id) {
      return fail(CommandError::not_found(kScCertNotFound));
    }
    std::string status = KV_TRY(single(conn, "SELECT status FROM sc_certificates WHERE id = ?1", *in.cert_id))
                             .column_text(0);
    if (status != "certified" && status != "paid") {
      return fail(CommandError::invalid("Payments are made against certified certificates."));
    }
    values.cert_id = in.cert_id;
  }
  auto done = KV_TRY(write_project_change(call, project_id, call.args.integer("version"),
                                          [&](Connection& c, std::int32_t) -> Result<ProjectChange> {
    values.amount_c = KV_TRY(store_c(amount));
    std::int32_t id = KV_TRY(store_sc_payment(c, subcontract_id, in.id, values));
    KV_CHECK(refresh_sc_cert_paid_state(c, subcontract_id));
    return ProjectChange{Json(id), AuditEvent{.entity = "sc_payment", .entity_id = id, .action = "save",
                                              .after = sc_payment_json(in)}};
  }));
  return std::move(done.result);
}

Result<Json> delete_sc_payment_command(Call& call) {
  Connection& conn = *call.gate->connection;
  std::int32_t id = call.args.integer("id");
  std::int32_t subcontract_id = KV_TRY(sc_payment_subcontract(conn, id));
  std::int32_t project_id = KV_TRY(subcontract_project(conn, subcontract_id));
  auto done = KV_TRY(write_project_change(call, project_id, call.args.integer("version"),
                                          [&](Connection& c, std::int32_t) -> Result<ProjectChange> {
    KV_CHECK(soft_delete_sc_payment(c, id));
    KV_CHECK(refresh_sc_cert_paid_state(c, subcontract_id));
    return ProjectChange{Json(nullptr), AuditEvent{.entity = "sc_payment", .entity_id = id, .action = "delete"}};
  }));
  return std::move(done.result);
}

constexpr std::string_view kLatestDraft =
    "SELECT id FROM periods WHERE project_id = ?1 AND deleted_at IS NULL AND status = 'draft' "
    "ORDER BY no DESC LIMIT 1";

Result<Json> push_subcontracts_to_ipc_command(Call& call) {
  std::int32_t period_id = 0;
  {
    Statement draft = KV_TRY(bound(*call.gate->connection, kLatestDraft, call.args.integer("projectId")));
    if (!KV_TRY(next_row(draft))) {
      return fail(CommandError::invalid("There is no draft payment application. Start one in Payment applications."));
    }
    period_id = draft.column_int32(0);
  }
  return Json(KV_TRY(apply_subcontract_quantities(call, period_id, call.args.integer("version"))));
}

}  // namespace

void add_sc_payment_commands(CommandList& t) {
  t.push_back({.name = "save_sc_payment",
               .params = {{"subcontractId", "i32"}, {"version", "i32"}, {"payment", "ScPayment"}},
               .result = "i32",
               .body = save_sc_payment_command,
               .access = row_access("subcontractors", Level::Write, "subcontractId", "subcontracts")});
  t.push_back({.name = "delete_sc_payment", .params = {{"id", "i32"}, {"version", "i32"}}, .result = "unit",
               .body = delete_sc_payment_command,
               .access = row_access("subcontractors", Level::Write, "id", "sc_payments")});
  t.push_back({.name = "push_subcontracts_to_ipc",
               .params = {{"projectId", "i32"}, {"version", "i32"}},
               .result = "i32",
               .body = push_subcontracts_to_ipc_command});
}

}  // namespace kv
