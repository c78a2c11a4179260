// Appending rows to a project's BOQ: pasted rows (append_boq_rows) and the
// rows of an import preview with the bills they need (import_boq_preview).
#include <future>
#include <unordered_set>

#include "auth/gate.hpp"
#include "commands/boq/engine.hpp"
#include "commands/boq/import_wire.hpp"
#include "commands/boq/workbook_family.hpp"
#include "base/pool.hpp"
#include "base/utf8_text.hpp"
#include "repo/boq/bills.hpp"
#include "repo/boq/items.hpp"
#include "repo/boq/paste.hpp"
#include "repo/boq/view.hpp"

namespace kv::boq {

Result<Json> paste_rows(Call& call, std::int32_t project_id, std::int32_t version,
                        std::optional<std::int32_t> default_bill, const std::vector<ImportRow>& rows) {
  if (default_bill && KV_TRY(bill_project_id(*call.gate->connection, *default_bill)) != project_id) {
    return fail(CommandError::not_found(kBillNotFound));
  }
  KV_TRY(write_boq_batch(call, project_id, version, "paste_rows", [&](Connection& conn, EditBatch& batch) {
    return append_rows(conn, batch, project_id, default_bill, rows);
  }));
  return view_reply(call, project_id);
}

Result<Json> append_import_rows(Call& call, std::int32_t project_id, std::int32_t version,
                                const ImportPreview& preview) {
  Connection& conn = *call.gate->connection;
  auto tx = Transaction::begin(conn);
  if (!tx) return fail(map_db_error(tx.error()));
  std::int32_t current = KV_TRY(project_version(conn, project_id));
  if (current != version) return fail(CommandError::conflict(current));
  auto audited = [&](AuditEvent event) -> Result<void> {
    event.user_id = call.gate->user_id;
    event.project_id = project_id;
    if (auto recorded = record_audit_event(conn, event); !recorded) return fail(map_db_error(recorded.error()));
    return ok();
  };

  // The batch holds the bills the import creates as well as its rows, so one
  // undo takes the whole import back.
  EditBatch batch = new_edit_batch("paste_rows");
  std::unordered_set<std::string> numbers;
  for (const std::string& no : KV_TRY(live_bill_numbers(conn, project_id))) {
    numbers.insert(to_upper_unicode(trim_unicode(no)));
  }
  for (const ImportBill& bill : preview.bills) {
    std::string key = to_upper_unicode(trim_unicode(bill.no));
    if (numbers.count(key)) continue;
    BillInput input{bill.no, bill.name, "measured", std::nullopt, "", "", std::nullopt};
    KV_CHECK(validate_bill_input(input));
    current = KV_TRY(bump_project_version(conn, project_id, current));
    std::int32_t sort = KV_TRY(next_bill_sort(conn, project_id));
    std::int32_t id = KV_TRY(insert_bill_row(conn, project_id, input, sort));
    log_inserted_bill(batch, id);
    AuditEvent created;
    created.entity = "bill";
    created.entity_id = id;
    created.action = "create";
    Json after = Json::object();
    after["name"] = input.name;
    after["no"] = input.no;
    created.after = std::move(after);
    KV_CHECK(audited(std::move(created)));
    numbers.insert(std::move(key));  // a number the preview names twice makes one bill
  }

  current = KV_TRY(bump_project_version(conn, project_id, current));
  // Into a project without items the reply is made from the rows written,
  // without reading them back.
  std::optional<std::vector<ItemRow>> written;
  if (KV_TRY(no_live_items(conn, project_id))) written.emplace();
  // The written rows' figures are worked out and checked on a helper
  // thread, and the reply's items written there from them, beside the
  // full-text index, the history and the commit; the rows and figures stay
  // untouched until they are (a failure waits too). The check is answered
  // before the commit, and before any failure after it, as it comes first.
  std::optional<ItemFigureBasis> basis;
  std::optional<BoqFigures> figures;
  std::packaged_task<Result<void>()> figured([&]() -> Result<void> {
    figures = KV_TRY(checked_item_figures(*basis, *written));
    return ok();
  });
  std::future<Result<void>> checked = figured.get_future();
  Ahead<ItemsAhead> ahead;
  // The history's after states of the rows, written beside them too.
  Ahead<std::vector<std::string>> states;
  auto write_ahead = [&]() -> Result<void> {
    basis = KV_TRY(item_figure_basis(conn, project_id));
    ahead = start_ahead([&]() {
      figured();
      return figures ? items_ahead(*written, figures->amounts()) : ItemsAhead();
    });
    states = start_ahead([&] { return inserted_item_states(*written); });
    return ok();
  };
  auto rest = [&]() -> Result<void> {
    KV_CHECK(append_rows(conn, batch, project_id, std::nullopt, preview.rows, written ? &*written : nullptr,
                         write_ahead));
    if (!written) KV_CHECK(check_boq_amounts(conn, project_id));
    if (states.valid()) state_inserted_items(batch, *written, states.get());
    AuditEvent event = KV_TRY(record_edit_batch(conn, batch, call.gate->user_id, project_id));
    return audited(std::move(event));
  }();
  if (ahead.valid()) {
    ahead.run_unless_taken();  // no pool thread was free: the check and the items are made here
    KV_CHECK(checked.get());
  }
  // The batch holds every row's states: freed once the answer is handed on.
  call.free_after_answer(std::move(batch));
  KV_CHECK(rest);
  if (auto committed = tx->commit(); !committed) return fail(map_db_error(committed.error()));
  if (written) {
    ItemsAhead items = ahead.get();
    return view_reply_of_items(call, project_id, current, std::move(*written), std::move(*figures), std::move(items));
  }
  return view_reply(call, project_id);
}

namespace {

Result<Json> append_boq_rows(Call& call) {
  std::vector<ImportRow> rows = read_record_list_arg<ImportRow>(call.args, "rows");
  return paste_rows(call, call.args.integer("projectId"), call.args.integer("version"), call.args.opt_integer("billId"),
                    rows);
}

Result<Json> import_boq_preview(Call& call) {
  ImportPreview preview;
  if (auto* read = call.args.read_value("preview")) preview = std::move(static_cast<PreviewArgument&>(*read).preview);
  else preview = read_record_arg<ImportPreview>(call.args, "preview");
  Result<Json> reply = append_import_rows(call, call.args.integer("projectId"), call.args.integer("version"), preview);
  call.free_after_answer(std::move(preview));
  return reply;
}

}  // namespace

void add_row_commands(CommandList& table) {
  Param preview{"preview", "ImportPreview", ParamType::Any};
  preview.read_text = read_import_preview_text;
  table.push_back(CommandSpec{
      .name = "append_boq_rows",
      .params = {{"projectId", "i32"},
                 {"version", "i32"},
                 {"billId", "i32?"},
                 {"rows", "list<ImportRow>"}},
      .result = "BoqView",
      .body = append_boq_rows,
      .access = AccessRule{"boq", Level::Write, "projectId"},
  });
  table.push_back(CommandSpec{
      .name = "import_boq_preview",
      .params = {{"projectId", "i32"}, {"version", "i32"}, preview},
      .result = "BoqView",
      .body = import_boq_preview,
      .access = AccessRule{"boq", Level::Write, "projectId"},
      .doc = " Import a previewed BOQ (Excel or PDF): creates the bills with their names, then the rows.",
  });
}

}  // namespace kv::boq
