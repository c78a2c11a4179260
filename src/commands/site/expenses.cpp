// Expenses and the cost categories they are booked to.
#include <algorithm>

#include "base/decimal.hpp"
#include "base/utf8_text.hpp"
#include "commands/families.hpp"
#include "commands/project_write.hpp"
#include "commands/site/record_save.hpp"
#include "commands/site/wire.hpp"
#include "domain/text_fields.hpp"
#include "repo/site/records.hpp"

namespace kv {

namespace {

// Absent or blank: none; else read as money, 2 places.
Result<std::optional<std::int64_t>> optional_money_field(const std::optional<std::string>& text,
                                                         std::string_view label) {
  // An absent or blank text returns an empty optional before the number parser sees it. A text of
  // two spaces therefore stores no amount, while "0" goes on to be parsed as a number.
  if (!text || trim_unicode(*text).empty()) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(KV_TRY(store_c(KV_TRY(parse_number_field(*text, label)))));
}

// Turns the typed expense into its stored form. The checks run in the order item, category,
// status, date, amounts, and the first failure is the one the caller gets. save_site_record calls
// it through kExpenseSave before the project change begins.
Result<ExpenseRecord> check_expense(Connection& conn, std::int32_t project_id, const ExpenseInput& in) {
  ExpenseRecord e{.id = in.id, .item_id = in.item_id, .cost_category = in.cost_category, .status = in.status};
  // The item link is optional; it is checked only when one is sent, so an expense can stand
  // without a BOQ item.
  if (in.item_id) KV_CHECK(item_in_project(conn, project_id, *in.item_id));
  auto categories = KV_TRY(list_cost_categories(conn, project_id));
  // The sent key must equal a category key of this project exactly, case included. With an empty
  // category list none_of is true, so no expense is accepted.
  if (std::none_of(categories.begin(), categories.end(),
                   [&](const CostCategory& c) { return c.key == in.cost_category; })) {
    return fail(CommandError::invalid("Unknown cost category."));
  }
  // The comparison is exact: "Paid" or "paid " is refused, since the status is stored as sent.
  if (in.status != "draft" && in.status != "approved" && in.status != "paid" && in.status != "rejected") {
    return fail(CommandError::invalid("Unknown status."));
  }
  e.date = KV_TRY(date_field(in.date, "Date"));
  // The actual amount has no blank shortcut, unlike budget and remaining below: its text goes to
  // the parser just as it was sent.
  e.actual_c = KV_TRY(store_c(KV_TRY(parse_number_field(in.actual, "Actual"))));
  e.budget_c = KV_TRY(optional_money_field(in.budget, "Budget"));
  e.remaining_c = KV_TRY(optional_money_field(in.remaining, "Remaining"));
  // These three texts are optional, so one that trims to nothing is stored empty. Only the record
  // is trimmed; the audit image comes from the input and keeps the text as typed.
  e.description = std::string(trim_unicode(in.description));
  e.vendor = std::string(trim_unicode(in.vendor));
  e.doc_ref = std::string(trim_unicode(in.doc_ref));
  return e;
}

Result<Json> list_expenses_command(Call& call) {
  Json out = Json::array();
  for (const ExpenseRecord& e : KV_TRY(list_expense_records(*call.gate->connection, call.args.integer("projectId")))) {
    out.push_back(record_json(e));
  }
  return out;
}

Result<Json> cost_categories_command(Call& call) {
  Json out = Json::array();
  for (const CostCategory& c : KV_TRY(list_cost_categories(*call.gate->connection, call.args.integer("projectId")))) {
    out.push_back(record_json(c));
  }
  return out;
}

// Plugs expenses into save_site_record. By the time `write` runs, a sent id has been checked
// against `table` and the project. `audit_image` takes the input, not the record, and its lambda
// must stay without captures because the field is a plain function pointer.
const SiteRecordSave<ExpenseInput, ExpenseRecord> kExpenseSave{.arg = "expense",
                                                               .read = read_record_arg<ExpenseInput>,
                                                               .check = check_expense,
                                                               .write = write_expense,
                                                               .audit_image = [](const ExpenseInput& input) { return audit_image(record_json(input)); },
                                                               .table = ProjectTable::Expenses,
                                                               .not_found = "Expense not found.",
                                                               .entity = "expense"};

Result<Json> save_expense_command(Call& call) { return save_site_record(call, kExpenseSave); }

Result<Json> delete_expense_command(Call& call) {
  const std::int32_t id = call.args.integer("id");
  // The call carries only the row's id, so the project that write_project_change needs is looked
  // up from the row. If that lookup fails, no change is started.
  const std::int32_t project_id = KV_TRY(row_project(*call.gate->connection, ProjectTable::Expenses, id));
  auto outcome = KV_TRY(write_project_change(
      call, project_id, call.args.integer("version"), [&](Connection& conn, std::int32_t) -> Result<ProjectChange> {
        // A failure here returns from the lambda, not from the command: write_project_change
        // receives it, and the outer KV_TRY passes it on.
        KV_CHECK(delete_expense(conn, id));
        return ProjectChange{Json(nullptr), AuditEvent{.entity = "expense", .entity_id = id, .action = "delete"}};
      }));
  // A member of a local is not moved implicitly on return, so without std::move the Json would be
  // copied.
  return std::move(outcome.result);
}

constexpr AccessRule kExpensesRead{"expenses", Level::Read, "projectId"};

}  // namespace

void add_expense_commands(CommandList& t) {
  t.push_back({.name = "list_expenses",
               .params = {{"projectId", "i32"}},
               .result = "list<ExpenseRow>",
               .body = list_expenses_command,
               .access = kExpensesRead});
  t.push_back({.name = "cost_categories",
               .params = {{"projectId", "i32"}},
               .result = "list<CostCategory>",
               .body = cost_categories_command,
               .access = kExpensesRead});
  // The project comes from the call for the access check, and `version` is read by
  // save_site_record when it starts the change.
  t.push_back({.name = "save_expense",
               .params = {{"projectId", "i32"}, {"version", "i32"}, {"expense", "ExpenseRow", ParamType::Any}},
               .result = "i32",
               .body = save_expense_command,
               .access = AccessRule{"expenses", Level::Write, "projectId"}});
  // There is no projectId argument here, so the access rule is built from the row id and its table
  // instead.
  t.push_back({.name = "delete_expense",
               .params = {{"id", "i32"}, {"version", "i32"}},
               .result = "unit",
               .body = delete_expense_command,
               .access = row_access("expenses", Level::Write, "id", "expenses")});
}

}  // namespace kv
