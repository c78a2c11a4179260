// Payments received against certified applications: list, record, delete.
#include "auth/gate.hpp"
#include "commands/families.hpp"
#include "commands/valuation/period_json.hpp"
#include "commands/project_write.hpp"
#include "commands/valuation/valuation.hpp"

namespace kv {

namespace {

Result<Json> list_payments(Call& call) {
  Json out = Json::array();
  for (const Payment& p : KV_TRY(list_payment_rows(call, call.args.integer("projectId")))) out.push_back(to_json(p));
  return out;
}

Result<Json> add_payment(Call& call) {
  KV_CHECK(record_period_payment(call, call.args.integer("periodId"), call.args.integer("version"),
                                 call.args.text("date"), call.args.text("amount"), call.args.text("reference")));
  return Json(nullptr);
}

Result<Json> delete_payment(Call& call) {
  const std::int32_t payment_id = call.args.integer("paymentId");
  const PaymentOwner owner = KV_TRY(payment_owner(*call.gate->connection, payment_id));
  KV_CHECK(require_project_access(*call.gate, "payment_log", Level::Write, owner.project_id));
  KV_TRY(write_project_change(call, owner.project_id, call.args.integer("version"),
                              [&](Connection& conn, std::int32_t) -> Result<ProjectChange> {
    KV_CHECK(soft_delete_payment(conn, payment_id));
    KV_CHECK(update_paid_status(call, owner.project_id, owner.period_id));
    return ProjectChange{Json(nullptr), AuditEvent{.entity = "payment", .entity_id = owner.period_id,
                                                   .action = "delete", .before = Json{{"payment", payment_id}}}};
  }));
  return Json(nullptr);
}

}  // namespace

void add_payment_commands(CommandList& t) {
  t.push_back({.name = "list_payments",
               .params = {{"projectId", "i32"}},
               .result = "list<Payment>",
               .body = list_payments});
  t.push_back({.name = "add_payment",
               .params = {{"periodId", "i32"}, {"version", "i32"}, {"date", "string"},
                          {"amount", "string"}, {"reference", "string"}},
               .result = "unit",
               .body = add_payment});
  t.push_back({.name = "delete_payment",
               .params = {{"paymentId", "i32"}, {"version", "i32"}},
               .result = "unit",
               .body = delete_payment});
}

}  // namespace kv
