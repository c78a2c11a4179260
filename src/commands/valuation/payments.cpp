// Payments received against certified applications: list, record, delete.
#include "commands/families.hpp"
#include "commands/valuation/period_json.hpp"
#include "commands/valuation/valuation.hpp"

namespace kv {

namespace {

// Collects the project's payment rows into one array; a project without payments gives an empty
// array, not null.
Result<Json> list_payments(Call& call) {
  Json out = Json::array();
  for (const Payment& p : KV_TRY(list_payment_rows(call, call.args.integer("projectId")))) out.push_back(record_json(p));
  return out;
}

// Date and amount are handed on as the text received, so this layer does no parsing of its own.
// The reply is null: a caller that needs the new project version must read it separately.
Result<Json> add_payment(Call& call) {
  KV_CHECK(record_period_payment(call, call.args.integer("periodId"), call.args.integer("version"),
                                 call.args.text("date"), call.args.text("amount"), call.args.text("reference")));
  return Json(nullptr);
}

// Takes only the payment's id; the period it belongs to is not passed.
Result<Json> delete_payment(Call& call) {
  KV_CHECK(delete_period_payment(call, call.args.integer("paymentId"), call.args.integer("version")));
  return Json(nullptr);
}

}  // namespace

// Listing is governed by the applications window, while recording and deleting need write access
// to the payment log.
void add_payment_commands(CommandList& t) {
  t.push_back({.name = "list_payments",
               .params = {{"projectId", "i32"}},
               .result = "list<Payment>",
               .body = list_payments,
               .access = AccessRule{"payment_applications", Level::Read, "projectId"}});
  t.push_back({.name = "add_payment",
               .params = {{"periodId", "i32"}, {"version", "i32"}, {"date", "string"},
                          {"amount", "string"}, {"reference", "string"}},
               .result = "unit",
               .body = add_payment,
               .access = row_access("payment_log", Level::Write, "periodId", "periods").also("projects")});
  // The access row is looked up in period_payments, since the argument is a payment id and not a
  // period id.
  t.push_back({.name = "delete_payment",
               .params = {{"paymentId", "i32"}, {"version", "i32"}},
               .result = "unit",
               .body = delete_payment,
               .access = row_access("payment_log", Level::Write, "paymentId", "period_payments").also("projects")});
}

}  // namespace kv
