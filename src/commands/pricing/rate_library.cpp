// The workspace's rate library: listing, the form's save and delete, the
// import of a rates workbook and the copy of a project's priced items. It
// belongs to no project: no version, no audit row.
#include "commands/pricing/rate_library.hpp"

#include "auth/gate.hpp"
#include "base/figure_range.hpp"
#include "base/opt_json.hpp"
#include "base/type_desc.hpp"
#include "base/clock.hpp"
#include "base/utf8_text.hpp"
#include "repo/record.hpp"
#include "commands/families.hpp"
#include "import/pricing/rate_workbook.hpp"
#include "repo/db_helpers.hpp"
#include "repo/record.hpp"

namespace kv::pricing {

namespace {

// Every entry in add_rate_library_commands names this window in its access rule: Read for the
// listing, Write for the four commands that change the library.
constexpr std::string_view kLibraryWindow = "boq_pricing";


// The form's row with its rate text still unread.
struct LibraryRateInput : LibraryRate {
  // Stays as sent until save_library_rate parses it, so a figure that does not parse is refused
  // under the label "Rate".
  std::string rate_text;
};

}  // namespace

}  // namespace kv::pricing

namespace kv {

// A new rate has no id.
template <>
struct Describe<pricing::LibraryRateInput> {
  using T = pricing::LibraryRateInput;
  // The name is that of the plain record, matching the "LibraryRate" that the command entries
  // declare; the input struct stays internal to this code.
  static constexpr std::string_view path = "repo::pricing::LibraryRate";
  // The wire field "rate" fills rate_text, not rate_s, so after decoding rate_s does not yet hold
  // the figure that was sent.
  static constexpr auto fields = std::tuple{Field{"id", &T::id, {.optional = true}},
                                            Field{"code", &T::code},
                                            Field{"description", &T::description},
                                            Field{"unit", &T::unit},
                                            Field{"rate", &T::rate_text},
                                            Field{"currency", &T::currency},
                                            Field{"source", &T::source},
                                            Field{"date", &T::date, {.optional = true}},
                                            Field{"tags", &T::tags}};
  static constexpr auto other_members = std::tuple{&T::rate_s};  // read from the rate's text
};

}  // namespace kv

namespace kv::pricing {

namespace {

const TypeRegistration kLibraryRateType{described_type<LibraryRateInput>()};
const RecordTwin kLibraryRateTwin{twin_of<LibraryRate>()};

// Goes through query_rate_library, which the rate suggestions also call, so both see the same rows
// in the same order. No match gives an empty array, not an error.
Result<Json> list_rate_library(Call& call) {
  Json out = Json::array();
  for (const LibraryRate& row : KV_TRY(query_rate_library(call, call.args.text("query")))) {
    out.push_back(record_json(row));
  }
  return out;
}

// All refusals come before the write: an empty description, then a bad rate, then an id that names
// no live row. A rate sent without an id skips the last check.
Result<Json> save_library_rate(Call& call) {
  const LibraryRateInput input = read_record_arg<LibraryRateInput>(call.args, "rate");
  const std::string& rate_text = input.rate_text;
  // Copies only the LibraryRate part of the input; rate_s gets its real value further down, from
  // rate_text.
  LibraryRate rate = input;
  // Trimmed before the test for empty, so a description of blanks alone is refused like a missing
  // one.
  rate.description = std::string(trim_unicode(rate.description));
  if (rate.description.empty()) return fail(CommandError::invalid("Describe the rate."));
  // Two steps can refuse here: reading the text as a number, then scaling it to the stored
  // integer. Either one ends the command before the database is touched.
  rate.rate_s = KV_TRY(store_s(KV_TRY(parse_number_field(rate_text, "Rate"))));
  rate.code = std::string(trim_unicode(rate.code));
  rate.unit = std::string(trim_unicode(rate.unit));
  Connection& conn = conn_of(call);
  // Saving over a deleted or missing row would report a save that nobody sees.
  if (rate.id && !KV_TRY(library_rate_is_live(conn, *rate.id))) return fail(CommandError::not_found(kNotFound));
  return Json(KV_TRY(save_library_rate_row(conn, rate, now_rfc3339())));
}

Result<Json> delete_library_rate(Call& call) {
  KV_CHECK(delete_library_rate_row(conn_of(call), call.args.integer("id"), now_rfc3339()));
  return Json(nullptr);
}

// Every rate of the workbook or none: the rates are scaled before the first
// insert, and the inserts share one transaction.
Result<Json> import_rate_library(Call& call) {
  // The reader's own message becomes the refusal. No transaction is open yet, so there is nothing
  // to roll back.
  auto read = read_rate_workbook(call.args.text("path"));
  if (!read) return fail(CommandError::invalid(read.error()));
  std::vector<LibraryRate> rows;
  rows.reserve(read->size());
  // Taken by non-const reference because the texts are moved out below. The sheet and row are left
  // in place, as the insert loop still needs them for its refusals.
  for (WorkbookRate& r : *read) {
    auto rate_s = store_s(r.rate);
    if (!rate_s) return fail(refusal_at_row(r.sheet, r.row, rate_s.error()));
    // No id is set, so each row goes in as a new rate. "Imported" stands in only when the workbook
    // gives no source at all; a source that is present but empty is kept as it is.
    rows.push_back(LibraryRate{.code = std::move(r.code),
                               .description = std::move(r.description),
                               .unit = std::move(r.unit),
                               .rate_s = *rate_s,
                               .source = r.source ? std::move(*r.source) : std::string("Imported")});
  }
  Connection& conn = conn_of(call);
  // Each return before the commit leaves the transaction uncommitted, which is what drops the rows
  // already written.
  auto tx = Transaction::begin(conn);
  if (!tx) return fail(map_db_error(tx.error()));
  // Read once, so all rows of one import carry the same time.
  const std::string now = now_rfc3339();
  // rows[i] and (*read)[i] describe the same workbook row, since the loop above adds exactly one
  // entry per rate or returns. Skipping a rate there would make refusals name the wrong row.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // A rate beyond its range is refused as its row is written, named at its row.
    if (auto saved = save_library_rate_row(conn, rows[i], now); !saved) {
      return fail(refusal_at_row((*read)[i].sheet, (*read)[i].row, saved.error()));
    }
  }
  if (auto committed = tx->commit(); !committed) return fail(map_db_error(committed.error()));
  return Json(static_cast<std::int32_t>(rows.size()));
}

// The project's priced leaf items into the library, in the order named, in
// one transaction: a failure part way leaves none of them behind.
Result<Json> add_items_to_library(Call& call) {
  // The access rule covers this project only, while the item ids are whatever the caller sent; the
  // loop therefore compares each item's project with this one.
  const std::int32_t project_id = call.args.integer("projectId");
  const std::vector<std::int32_t> ids = read_value_arg<std::vector<std::int32_t>>(call.args, "itemIds");
  Connection& conn = conn_of(call);
  const ProjectCodeCurrency project = KV_TRY(project_code_currency(conn, project_id));
  auto tx = Transaction::begin(conn);
  if (!tx) return fail(map_db_error(tx.error()));
  const std::string now = now_rfc3339();
  std::int32_t count = 0;
  // Ids are not made unique: one named twice is saved and counted twice.
  for (std::int32_t id : ids) {
    const std::optional<LibrarySourceItem> item = KV_TRY(live_leaf_item(conn, id));
    // Items that do not qualify are passed over, not refused: no live leaf item, another project's
    // item, or a zero rate. With ids 5, 6 and 7 where 6 is unpriced, two rates are saved and the
    // reply is 2.
    if (!item || item->project_id != project_id || item->rate_s == 0) continue;
    // The item's reference becomes the code, and the source records the origin: project code "P12"
    // gives "Project P12". A failed save returns at once, before the commit.
    KV_TRY(save_library_rate_row(conn,
                                 LibraryRate{.code = item->reference,
                                             .description = item->description,
                                             .unit = item->unit,
                                             .rate_s = item->rate_s,
                                             .currency = project.currency,
                                             .source = "Project " + project.code,
                                             .date = local_date_today()},
                                 now));
    ++count;
  }
  if (auto committed = tx->commit(); !committed) return fail(map_db_error(committed.error()));
  return Json(count);
}

}  // namespace

// The query is trimmed before it is wrapped, so " pipe " becomes "%pipe%". An empty query becomes
// "%%", which matches any text; build_pool relies on this to fetch library rows without a filter.
Result<std::vector<LibraryRate>> query_rate_library(Call& call, std::string_view query) {
  const std::string pattern = "%" + std::string(trim_unicode(query)) + "%";
  return search_library_rates(conn_of(call), pattern);
}

}  // namespace kv::pricing

namespace kv {

void add_rate_library_commands(CommandList& t) {
  using namespace pricing;
  t.push_back({.name = "list_rate_library",
               .params = {{"query", "string"}},
               .result = "list<LibraryRate>",
               .body = list_rate_library,
               .access = AccessRule{kLibraryWindow, Level::Read, ""}});
  t.push_back({.name = "save_library_rate",
               .params = {{"rate", "LibraryRate"}},
               .result = "i32",
               .body = save_library_rate,
               .access = AccessRule{kLibraryWindow, Level::Write, ""}});
  t.push_back({.name = "delete_library_rate",
               .params = {{"id", "i32"}},
               .result = "unit",
               .body = delete_library_rate,
               .access = AccessRule{kLibraryWindow, Level::Write, ""}});
  t.push_back({.name = "import_rate_library",
               .params = {{"path", "string"}},
               .result = "i32",
               .body = import_rate_library,
               .access = AccessRule{kLibraryWindow, Level::Write, ""}});
  // The only entry here that names a project argument in its access rule, because it reads a
  // project's items; the others work on the library alone.
  t.push_back({.name = "add_items_to_library",
               .params = {{"projectId", "i32"}, {"itemIds", "list<i32>"}},
               .result = "i32",
               .body = add_items_to_library,
               .access = AccessRule{kLibraryWindow, Level::Write, "projectId"}});
}

}  // namespace kv
