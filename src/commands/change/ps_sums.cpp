// Provisional and prime-cost sums at a cut-off, and the instructions on them.
#include <algorithm>

#include "base/clock.hpp"
#include "base/utf8_text.hpp"
#include "commands/change/wire.hpp"
#include "commands/families.hpp"
#include "commands/project_write.hpp"
#include "domain/text_fields.hpp"
#include "repo/change/ps_sums.hpp"
#include "repo/change/variations.hpp"

namespace kv::change {

namespace {

// Shows the sums of a project at a cut-off date and keeps the instructions issued against them.
// The two listings load rows and turn them into their wire form. A save first checks the item, the
// reference, the date and the numbers, building a stored record as it goes, and only then inserts
// or updates it in one project write. The commands are registered at the end under the "ps_sums"
// access area.
const TypeRegistration kSumRowType{described_type<SumRow>()};
const TypeRegistration kInstructionType{described_type<Instruction>()};


Result<Json> list_sums(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  std::optional<std::string> given = call.args.opt_text("cutoff");
  std::string cutoff = local_date_today();
  // An absent or blank cut-off means today's local date, so "  " is not an error. Other text must
  // be a date, and a bad one ends the call before rows are loaded.
  if (given && !trim_unicode(*given).empty()) cutoff = KV_TRY(required_date(*given, "Cut-off"));
  Json out = Json::array();
  for (const SumRow& row : KV_TRY(load_ps_sum_rows(conn_of(call), project_id, cutoff))) out.push_back(record_json(row));
  return out;
}

// Takes no cut-off, unlike the listing of the sums.
Result<Json> list_instructions(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  Json out = Json::array();
  for (const Instruction& in : KV_TRY(load_instructions(conn_of(call), project_id))) out.push_back(record_json(in));
  return out;
}

// Updates when the record has an id, inserts when it has none, and returns the id in both cases.
Result<Json> save_instruction(Call& call) {
  const std::int32_t project_id = call.args.integer("projectId");
  const Instruction in = read_record_arg<Instruction>(call.args, "instruction");
  Connection& conn = conn_of(call);
  std::vector<PsItem> items = KV_TRY(load_ps_items(conn, project_id));
  // One test covers two rules, because the list holds this project's sum items: an ordinary BOQ
  // item and an item of another project are both refused.
  if (std::none_of(items.begin(), items.end(), [&](const PsItem& item) { return item.id == in.item_id; })) {
    return fail(CommandError::invalid("Instructions are issued against provisional or prime cost sum items."));
  }
  // Starts with a blank date, a zero amount and no quantity. These are placeholders that the
  // checks below fill in, so the record must not be written before they have passed.
  StoredInstruction stored{in.item_id, std::string(trim_unicode(in.reference)), "", in.description, 0, std::nullopt};
  if (stored.reference.empty()) return fail(CommandError::invalid("Instruction reference is required."));
  stored.date = KV_TRY(required_date(in.date, "Instruction date"));
  // Two steps can fail here: reading the text as a number, and converting that number to its
  // stored form.
  stored.amount_c = KV_TRY(store_c(KV_TRY(parse_number_field(in.amount, "Amount"))));
  // A blank quantity is kept as no quantity, which is different from a quantity of 0.
  if (in.qty && !trim_unicode(*in.qty).empty()) {
    stored.qty_s = KV_TRY(store_s(KV_TRY(parse_number_field(*in.qty, "Quantity"))));
  }
  auto outcome = write_project_change(call, project_id, call.args.integer("version"),
                                      [&](Connection& c, std::int32_t) -> Result<ProjectChange> {
    std::int32_t id = 0;
    if (in.id) {
      id = *in.id;
      // The access rule covers projectId and not the instruction's id, so an id from another
      // project must be stopped here before the update.
      if (KV_TRY(row_project(c, ProjectTable::PsInstructions, id)) != project_id) {
        return fail(CommandError::not_found("Instruction not found."));
      }
      KV_CHECK(update_instruction(c, id, stored));
    } else {
      id = KV_TRY(insert_instruction(c, project_id, stored));
    }
    return ProjectChange{Json(id), AuditEvent{.entity = "ps_instruction",
                                              .entity_id = id,
                                              .action = "save",
                                              .after = record_json(in)}};
  });
  if (!outcome) return fail(outcome.error());
  return std::move(outcome->result);
}

// Supplies only the table and the soft delete; the shared helper carries out the rest of the
// deletion.
Result<Json> delete_instruction(Call& call) {
  return delete_row_unaudited(call, ProjectTable::PsInstructions, soft_delete_instruction);
}

}  // namespace

}  // namespace kv::change

namespace kv {

// Both listings need read access, the save and the delete write access. The delete has no project
// argument, so its rule goes through the "ps_instructions" row.
void add_ps_sum_commands(CommandList& t) {
  using namespace change;
  t.push_back({.name = "list_sums",
               .params = {{"projectId", "i32"}, {"cutoff", "string?"}},
               .result = "list<SumRow>",
               .body = list_sums,
               .access = AccessRule{"ps_sums", Level::Read, "projectId"}});
  t.push_back({.name = "list_instructions",
               .params = {{"projectId", "i32"}},
               .result = "list<Instruction>",
               .body = list_instructions,
               .access = AccessRule{"ps_sums", Level::Read, "projectId"}});
  t.push_back({.name = "save_instruction",
               .params = {{"projectId", "i32"}, {"version", "i32"}, {"instruction", "Instruction"}},
               .result = "i32",
               .body = save_instruction,
               .access = AccessRule{"ps_sums", Level::Write, "projectId"}});
  t.push_back({.name = "delete_instruction",
               .params = {{"id", "i32"}, {"version", "i32"}},
               .result = "unit",
               .body = delete_instruction,
               .access = row_access("ps_sums", Level::Write, "id", "ps_instructions")});
}

}  // namespace kv
