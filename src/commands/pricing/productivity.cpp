// The workspace's productivity library: outputs per day or hour of a
// resource or crew, reference data beside the rate analyses. It belongs to no
// project: no version, no membership, no audit row.
#include "auth/gate.hpp"
#include "base/utf8_text.hpp"
#include "commands/families.hpp"
#include "commands/pricing/wire.hpp"
#include "repo/db_helpers.hpp"
#include "repo/pricing/tenders.hpp"

namespace kv::pricing {

namespace {

const TypeRegistration kProductivityType{described_type<ProductivityInput>()};
const RecordTwin kProductivityTwin{twin_of<ProductivityRow>()};

Result<Json> list_productivity(Call& call) {
  Json out = Json::array();
  const std::vector<ProductivityRow> rows = KV_TRY(load_productivity_rows(*call.gate->connection));
  for (const ProductivityRow& row : rows) {
    out.push_back(record_json(row));
  }
  return out;
}

Result<Json> save_productivity(Call& call) {
  const ProductivityInput in = read_record_arg<ProductivityInput>(call.args, "entry");
  ProductivityRow row{.id = in.id,
                      .activity = std::string(trim_unicode(in.activity)),
                      .unit = in.unit,
                      .resource = in.resource,
                      .per = in.per,
                      .notes = in.notes};
  if (row.activity.empty()) return fail(CommandError::invalid("Describe the activity."));
  row.output_s = KV_TRY(store_s(KV_TRY(parse_number_field(in.output, "Output"))));
  Connection& conn = *call.gate->connection;
  // An id names a live entry; saving over a deleted or missing one would report a save that nobody sees.
  if (row.id && !KV_TRY(productivity_is_live(conn, *row.id))) return fail(CommandError::not_found(kNotFound));
  return Json(KV_TRY(save_productivity_row(conn, row)));
}

Result<Json> delete_productivity(Call& call) {
  KV_CHECK(delete_productivity_row(*call.gate->connection, call.args.integer("id")));
  return Json(nullptr);
}

}  // namespace

}  // namespace kv::pricing

namespace kv {

void add_productivity_commands(CommandList& t) {
  using namespace pricing;
  t.push_back({.name = "list_productivity",
               .params = {},
               .result = "list<Productivity>",
               .body = list_productivity,
               .access = AccessRule{"rate_analysis", Level::Read, ""}});
  t.push_back({.name = "save_productivity",
               .params = {{"entry", "Productivity"}},
               .result = "i32",
               .body = save_productivity,
               .access = AccessRule{"rate_analysis", Level::Write, ""}});
  t.push_back({.name = "delete_productivity",
               .params = {{"id", "i32"}},
               .result = "unit",
               .body = delete_productivity,
               .access = AccessRule{"rate_analysis", Level::Write, ""}});
}

}  // namespace kv
