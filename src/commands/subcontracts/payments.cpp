// Payments to subcontractors (advances, interim payments against certified
// certificates, retention releases) and the paid state of the certificates
// that every payment change re-establishes; and the push of the
// subcontractors' quantities into the project's draft payment application.
#include <nlohmann/json.hpp>

#include "auth/gate.hpp"
#include "base/type_desc.hpp"
#include "commands/families.hpp"
#include "commands/valuation/draft_update.hpp"
#include "commands/project_write.hpp"
#include "domain/valuation/fields.hpp"
#include "repo/subcontracts/cert_writes.hpp"
#include "repo/subcontracts/certificates.hpp"
#include "repo/sql.hpp"
#include "repo/subcontracts/views.hpp"
#include "repo/subcontracts/subcontracts.hpp"
#include "repo/valuation/periods_view.hpp"

namespace kv {

namespace {

// Saving a payment runs its checks in a fixed order: the subcontract, the edited payment, type,
// amount and date, and then the rules of the one type. Only then does the callback store the
// payment and refresh the certificates' paid state. Deleting follows the same path without those
// checks. The push writes nothing itself: it picks the project's draft period and leaves the rest
// to apply_subcontract_quantities.
struct ScPaymentInput {
  std::optional<std::int32_t> id;
  std::string type;
  std::string date;
  std::string amount;
  std::optional<std::int32_t> cert_id;
  std::string ref;
};

}  // namespace

template <>
struct Describe<ScPaymentInput> {
  using T = ScPaymentInput;
  // Callers see the last part of this path, ScPayment, as the type of the payment argument, not
  // the C++ name.
  static constexpr std::string_view path = "repo::subcontract::ScPayment";
  static constexpr auto fields = std::tuple{Field{"id", &T::id, {.optional = true}},
                                            Field{"type", &T::type},
                                            Field{"date", &T::date},
                                            Field{"amount", &T::amount},
                                            Field{"certId", &T::cert_id, {.optional = true}},
                                            Field{"ref", &T::ref, {.label = "Reference"}}};
};

namespace {

const TypeRegistration kScPaymentType{described_type<ScPaymentInput>()};

// Retention held now: that of the latest certified or paid certificate less every release.
Result<Decimal> retention_held(Connection& conn, std::int32_t subcontract_id) {
  // Nothing is cached: the certificates and payments are loaded on each call and the statement is
  // drawn up as of today.
  ScCertData data = KV_TRY(load_sc_cert_basis(conn, subcontract_id));
  return sc_statement(data.basis, sc_cert_figures(data.basis), valuation_today()).retention_held;
}

Result<Json> save_sc_payment_command(Call& call) {
  Connection& conn = *call.gate->connection;
  std::int32_t subcontract_id = call.args.integer("subcontractId");
  ScPaymentInput in = read_record_arg<ScPaymentInput>(call.args, "payment");
  std::int32_t project_id = KV_TRY(subcontract_project(conn, subcontract_id));
  // Without this, the id of another subcontract's payment would reach store_sc_payment under this
  // subcontract.
  if (in.id && !KV_TRY(sc_payment_live_in(conn, *in.id, subcontract_id))) {
    return fail(CommandError::not_found(kScPaymentNotFound));
  }
  if (in.type != "advance" && in.type != "interim" && in.type != "retention") {
    return fail(CommandError::invalid("A payment is an advance, an interim payment or a retention release."));
  }
  Decimal amount = KV_TRY(parse_number_field(in.amount, "Amount"));
  // Zero and negative amounts are refused for all three types, so a correction is made by editing
  // or deleting the payment.
  if (amount <= Decimal(0)) return fail(CommandError::invalid("The amount must be above zero."));
  ScPaymentValues values{.type = in.type, .date = date_text(KV_TRY(parse_date_field(in.date, "Payment date"))),
                         .ref = in.ref};
  if (in.type == "retention") {
    Decimal available = KV_TRY(retention_held(conn, subcontract_id));
    // An edited release is already subtracted from the held figure, so its old amount is added
    // back. With 700 retained and this release at 200, 500 is held; the release may be raised to
    // 700 but not to 750. A payment without such an amount adds nothing.
    if (in.id) available += Decimal::from_c(KV_TRY(retention_payment_amount(conn, *in.id)).value_or(0));
    if (amount > available) {
      return fail(CommandError::invalid("Only " + decimal_text_2dp(available) + " of retention is held."));
    }
  }
  if (in.type == "interim") {
    if (!in.cert_id) return fail(CommandError::invalid("Choose the certificate this payment is for."));
    // A certificate of another subcontract is answered as not found, the same as one that does not
    // exist.
    if (KV_TRY(sc_cert_subcontract(conn, *in.cert_id)) != subcontract_id) {
      return fail(CommandError::not_found(kScCertNotFound));
    }
    std::string status = KV_TRY(single(conn, "SELECT status FROM sc_certificates WHERE id = ?1", *in.cert_id))
                             .column_text(0);
    // Paid is accepted as well, so a payment on a fully paid certificate can still be edited.
    if (status != "certified" && status != "paid") {
      return fail(CommandError::invalid("Payments are made against certified certificates."));
    }
    // This is the only place the certificate is set. An advance or a retention release is stored
    // without one even if the caller sent it, while the audit row shows the input as received.
    values.cert_id = in.cert_id;
  }
  auto done = KV_TRY(write_project_change(call, project_id, call.args.integer("version"),
                                          [&](Connection& c, std::int32_t) -> Result<ProjectChange> {
    values.amount_c = KV_TRY(store_c(amount));
    std::int32_t id = KV_TRY(store_sc_payment(c, subcontract_id, in.id, values));
    // The refresh must follow the store, because it is the new amount that decides whether a
    // certificate is paid.
    KV_CHECK(refresh_sc_cert_paid_state(c, subcontract_id));
    return ProjectChange{Json(id), AuditEvent{.entity = "sc_payment", .entity_id = id, .action = "save",
                                              .after = record_json(in)}};
  }));
  return std::move(done.result);
}

Result<Json> delete_sc_payment_command(Call& call) {
  Connection& conn = *call.gate->connection;
  std::int32_t id = call.args.integer("id");
  // The refresh needs the subcontract after the payment is gone, so it is looked up first.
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

// If a project has several drafts, the one with the highest number is taken; deleted periods do
// not count.
constexpr std::string_view kLatestDraft =
    "SELECT id FROM periods WHERE project_id = ?1 AND deleted_at IS NULL AND status = 'draft' "
    "ORDER BY no DESC LIMIT 1";

Result<Json> push_subcontracts_to_ipc_command(Call& call) {
  std::int32_t period_id = 0;
  {
    // The inner block ends the statement's life before the write below begins, so no half-read
    // query is still open at that point.
    Statement draft = KV_TRY(bound(*call.gate->connection, kLatestDraft, call.args.integer("projectId")));
    if (!KV_TRY(next_row(draft))) {
      return fail(CommandError::invalid("There is no draft payment application. Start one in Payment applications."));
    }
    period_id = draft.column_int32(0);
  }
  return Json(KV_TRY(apply_subcontract_quantities(call, period_id, call.args.integer("version"))));
}

}  // namespace

// The push changes the payment application, so it asks for write access there and not on
// subcontractors. It is given the project id directly, where the other two reach the project
// through a row.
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
               .body = push_subcontracts_to_ipc_command,
               .access = AccessRule{"payment_applications", Level::Write, "projectId"}.also("projects")});
}

}  // namespace kv
