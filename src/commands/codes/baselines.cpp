// The `baselines` family: frozen copies of the BOQ, the contract baseline that
// fixes the original contract sum, and the comparison of a baseline with the
// live BOQ. Each write is one transaction that raises the project's version
// directly (no caller version) and leaves one audit row.
#include "auth/gate.hpp"

#include "base/type_desc.hpp"
#include "commands/boq/wire.hpp"
#include "commands/families.hpp"
#include "commands/project_write.hpp"
#include "domain/codes/baseline_compare.hpp"
#include "domain/boq/amounts.hpp"
#include "domain/text_fields.hpp"
#include "repo/codes/baselines.hpp"
#include "repo/boq/items.hpp"
#include "repo/boq/view.hpp"

namespace kv {

namespace {

using namespace boq;

// Registers the two record types that the command entries below name as Baseline and BaselineDiff
// in their results.
const TypeRegistration kBaselineType{described_type<BaselineRow>()};
const TypeRegistration kBaselineDiffType{described_type<BaselineDiff>()};

// A failed read returns before the loop starts; a project with no baselines gives an empty array,
// not an error.
Result<Json> list_baselines_command(Call& call) {
  Json out = Json::array();
  for (const BaselineRow& row : KV_TRY(list_baselines(*call.gate->connection, call.args.integer("projectId")))) {
    out.push_back(record_json(row));
  }
  return out;
}

// Only a creation passes after, with the contract flag, name and total; the other two actions
// leave it empty.
AuditEvent baseline_audit(std::int32_t project_id, std::int32_t id, std::string action, std::optional<Json> after) {
  return AuditEvent{.project_id = project_id, .entity = "baseline", .entity_id = id, .action = std::move(action),
                    .after = std::move(after)};
}

// The stored amounts of the snapshot rows and the original sum over its rows
// that are neither summary nor variation rows, each rounded per row.
struct SnapshotAmounts {
  // amounts_c[i] belongs to rows[i]. The vector carries no item id, so position is the only link
  // and neither side may be reordered alone.
  std::vector<std::int64_t> amounts_c;
  // The same sum in two forms: the Decimal becomes the audit text, and total_c is the stored
  // integer that goes into the baseline header.
  Decimal total;
  std::int64_t total_c = 0;
};

Result<SnapshotAmounts> snapshot_amounts(const std::vector<SnapshotRow>& rows) {
  std::vector<AmountInput> inputs;
  inputs.reserve(rows.size());
  for (const SnapshotRow& row : rows) {
    inputs.push_back(AmountInput{row.item_id, row.bill_id, row.parent_id, row.variation_id, row.qty_s, row.rate_s,
                                 row.is_summary});
  }
  // The amounts come from the whole set at once, since rows refer to one another by parent_id. The
  // result is looked up by item_id, so only amounts_c depends on the row order.
  const AmountTable amounts = KV_TRY(item_amounts(inputs));
  SnapshotAmounts out;
  out.amounts_c.reserve(rows.size());
  for (const SnapshotRow& row : rows) out.amounts_c.push_back(KV_TRY(store_c(amounts.at(row.item_id))));
  // Taken from boq_totals and not by adding up amounts_c, which also has entries for summary and
  // variation rows that the original sum leaves out.
  out.total = KV_TRY(boq_totals(inputs, std::nullopt)).original;
  out.total_c = KV_TRY(store_c(out.total));
  return out;
}

// The name is checked before the transaction opens. The rows, the amounts and the contract flag
// are then read and worked out inside it, so they describe the same state that the insert freezes.
Result<Json> create_baseline_command(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  const std::string name = KV_TRY(required_name(call.args.text("name"), kBaselineName));
  return write_audited_change(call, [&](Connection& conn) -> Result<ProjectChange> {
    const std::vector<SnapshotRow> rows = KV_TRY(read_snapshot(conn, project_id));
    const SnapshotAmounts amounts = KV_TRY(snapshot_amounts(rows));
    // A project's first live baseline becomes the contract one: with none live, contract is true;
    // with one already there, the new one gets false. This has to be asked before the insert, or
    // the new row itself would count.
    const bool contract = !KV_TRY(has_live_baseline(conn, project_id));
    const NewBaseline header{project_id, name, contract, amounts.total_c, call.gate->user_id};
    const std::int32_t id = KV_TRY(insert_baseline(conn, header, rows, amounts.amounts_c));
    // Uses the transaction's own connection, so the baseline and the raised version are stored
    // together.
    KV_CHECK(raise_project_version(conn, project_id));
    Json after = Json::object();
    after["contract"] = contract;
    after["name"] = name;
    after["total"] = decimal_text_2dp(amounts.total);
    return ProjectChange{Json(id), baseline_audit(project_id, id, "create", std::move(after))};
  });
}

// Turns a negative answer into notFound, while a database error passes through as itself. Both
// writes that name a baseline pass live as true; the comparison passes false.
Result<void> require_baseline(Call& call, std::int32_t project_id, std::int32_t baseline_id, bool live) {
  if (!KV_TRY(baseline_of_project(*call.gate->connection, project_id, baseline_id, live))) {
    return fail(CommandError::not_found(kBaselineNotFound));
  }
  return ok();
}

// An id that is unknown or belongs to another project ends in notFound before anything is written.
Result<Json> set_contract_baseline_command(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  const std::int32_t baseline_id = call.args.integer("baselineId");
  KV_CHECK(require_baseline(call, project_id, baseline_id, true));
  return write_audited_change(call, [&](Connection& conn) -> Result<ProjectChange> {
    KV_CHECK(mark_contract_baseline(conn, project_id, baseline_id));
    KV_CHECK(raise_project_version(conn, project_id));
    return ProjectChange{Json(nullptr), baseline_audit(project_id, baseline_id, "set_contract", std::nullopt)};
  });
}

// Makes the same check first. The audit row identifies the baseline by its id alone.
Result<Json> delete_baseline_command(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  const std::int32_t baseline_id = call.args.integer("baselineId");
  KV_CHECK(require_baseline(call, project_id, baseline_id, true));
  return write_audited_change(call, [&](Connection& conn) -> Result<ProjectChange> {
    KV_TRY(delete_baseline(conn, project_id, baseline_id));
    return ProjectChange{Json(nullptr), baseline_audit(project_id, baseline_id, "delete", std::nullopt)};
  });
}

Result<Json> compare_baseline_command(Call& call) {
  Connection& conn = *call.gate->connection;
  const std::int32_t project_id = call.args.integer("projectId");
  const std::int32_t baseline_id = call.args.integer("baselineId");
  // One read transaction: the baseline, the view and the item keys of one moment.
  auto tx = Transaction::begin(conn, Transaction::Mode::Deferred);
  // tx has to stay alive until the last read below; otherwise another connection's write could
  // fall between the baseline lines and the live view. The command only reads, so there is nothing
  // to commit.
  if (!tx) return fail(map_db_error(tx.error()));
  KV_CHECK(require_baseline(call, project_id, baseline_id, false));
  const std::vector<BaselineLine> lines = KV_TRY(baseline_lines(conn, baseline_id));
  const BoqView view = KV_TRY(load_boq_view(conn, call.gate->user_id, project_id));
  const auto keys = KV_TRY(item_uuids(conn, project_id));
  Json out = Json::array();
  // The comparison takes no connection: it works on the lines, view and keys already loaded.
  for (const BaselineDiff& diff : compare_with_baseline(lines, view, keys)) out.push_back(record_json(diff));
  return out;
}

// Looking at baselines needs read access to boq, while the three commands that change them need
// write access to codes.
constexpr AccessRule kRead{"boq", Level::Read, "projectId"};
constexpr AccessRule kWrite{"codes", Level::Write, "projectId"};

}  // namespace

// A body fetches its arguments by the names declared in params, so the two must agree. The entries
// with result unit answer with a JSON null, and create_baseline answers with the new id.
void add_baseline_commands(CommandList& t) {
  t.push_back({.name = "list_baselines", .params = {{"projectId", "i32"}}, .result = "list<Baseline>", .body = list_baselines_command,
               .access = kRead});
  t.push_back({.name = "create_baseline", .params = {{"projectId", "i32"}, {"name", "string", kOwnLengthRule}},
               .result = "i32",
               .body = create_baseline_command, .access = kWrite});
  t.push_back({.name = "set_contract_baseline",
               .params = {{"projectId", "i32"}, {"baselineId", "i32"}},
               .result = "unit",
               .body = set_contract_baseline_command, .access = kWrite});
  t.push_back({.name = "delete_baseline", .params = {{"projectId", "i32"}, {"baselineId", "i32"}},
               .result = "unit",
               .body = delete_baseline_command, .access = kWrite});
  t.push_back({.name = "compare_baseline", .params = {{"projectId", "i32"}, {"baselineId", "i32"}},
               .result = "list<BaselineDiff>",
               .body = compare_baseline_command, .access = kRead});
}

}  // namespace kv
