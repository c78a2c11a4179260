// import_fee_schedule: the engineering stages replaced by those of a fee-schedule workbook.
#include "auth/gate.hpp"
#include "base/clock.hpp"
#include "commands/families.hpp"
#include "commands/project_write.hpp"
#include "domain/change/fee_schedule.hpp"
#include "domain/text_fields.hpp"
#include "import/change/fee_schedule_rows.hpp"
#include "repo/change/eng.hpp"
#include "repo/change/variations.hpp"

namespace kv {

using namespace change;

namespace {

// Stages claimed in a payment application stay, at share 0; the others go.
Result<void> retire_stages(Connection& conn, std::int32_t project_id, std::string_view now) {
  // A stage without a linked item cannot have been claimed, so it is deleted with no quantity
  // lookup. The test for an item has to come first because the lookup reads through the optional.
  for (const auto& [stage, item] : KV_TRY(live_stage_items(conn, project_id))) {
    if (item && KV_TRY(item_has_period_quantities(conn, *item))) {
      KV_CHECK(set_stage_share(conn, stage, 0));
    } else {
      KV_CHECK(soft_delete_stage(conn, stage, now));
    }
  }
  return ok();
}

// Replaces the stages in two phases: the workbook is turned into checked stages, a base and
// storable shares, then one project write retires the old stages and inserts the new ones. The
// result is the number of stages read.
Result<Json> import_fee_schedule(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  const std::string path = call.args.text("path");
  // Access is checked by the gate before the file is opened; the whole
  // workbook is read and checked before anything is written.
  auto rows = import::read_schedule_rows(path);
  if (!rows) return fail(CommandError::invalid(rows.error()));
  const std::vector<ScheduleStage> stages = KV_TRY(read_fee_schedule(*rows));
  for (const ScheduleStage& s : stages) {
    KV_CHECK(check_cell_chars(s.name, "Stage"));
    for (const auto& d : s.deliverables) KV_CHECK(check_cell_chars(d.first, "Deliverable"));
  }
  const Decimal total = KV_TRY(schedule_total_amount(stages));
  const EngSettings settings = KV_TRY(read_eng_settings(*call.gate->connection, project_id));
  // A positive fee already in the settings is the base of the shares, otherwise the schedule's own
  // total is. With a fee of 500 and a schedule of 400 the base is 500; with a fee of 0 it is 400.
  const Decimal base = settings.fee.sign() > 0 ? settings.fee : total;
  // Worked out before the write so that a share that cannot be computed or stored ends the call
  // while the old stages are untouched. Entry i belongs to stages[i].
  std::vector<std::int64_t> shares_s;
  for (const ScheduleStage& s : stages) shares_s.push_back(KV_TRY(store_s(KV_TRY(schedule_share(s, base)))));
  const auto count = static_cast<std::int32_t>(stages.size());
  KV_TRY(write_project_change(call, project_id, call.args.integer("version"),
                              [&](Connection& conn, std::int32_t) -> Result<ProjectChange> {
    const std::string now = now_rfc3339();
    KV_CHECK(ensure_eng_settings(conn, project_id));
    // Has to run before the inserts: it walks the project's live stages and would otherwise retire
    // the new ones too.
    KV_CHECK(retire_stages(conn, project_id, now));
    // Only a fee of exactly zero is filled from the schedule, and a zero total leaves it as it is.
    if (settings.fee.is_zero() && total.sign() > 0) KV_CHECK(set_eng_fee(conn, project_id, KV_TRY(store_c(total))));
    for (std::size_t i = 0; i < stages.size(); ++i) {
      // The number 100 + i follows the workbook's order: three stages get 100, 101 and 102.
      const std::int32_t stage = KV_TRY(insert_stage(conn, project_id, stages[i].name, shares_s[i],
                                                     static_cast<std::int32_t>(100 + i), now));
      // Deliverables are numbered from 0 again within each stage.
      std::int32_t sort = 0;
      for (const auto& [name, weight] : stages[i].deliverables) {
        DeliverableFields fields{.name = name, .weight_s = KV_TRY(store_s(weight))};
        KV_TRY(insert_deliverable(conn, stage, fields, sort++, now));
      }
    }
    KV_CHECK(record_eng_reference(conn, project_id, path, now));
    return ProjectChange{Json(count), AuditEvent{.entity = "eng_bill",
                                                 .action = "import_fee_schedule",
                                                 .after = Json{{"stages", count}}}};
  }));
  return Json(count);
}

}  // namespace

// The parameter names must match those the body reads from the call, and the access rule finds the
// project through "projectId".
void add_engineering_import_commands(CommandList& t) {
  t.push_back({.name = "import_fee_schedule",
               .params = {{"projectId", "i32"}, {"version", "i32"}, {"path", "string"}},
               .result = "i32",
               .body = import_fee_schedule,
               .access = AccessRule{"engineering_bill", Level::Write, "projectId"}});
}

}  // namespace kv
