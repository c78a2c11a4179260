// Quote packages: the list and the comparison view, packages, lines,
// suppliers and prices, and adopting a supplier's rates into the BOQ through
// the BOQ's own cell edits, as one undoable batch.
#include "commands/pricing/quotes.hpp"

#include <algorithm>

#include "base/utf8_text.hpp"
#include "commands/boq/engine.hpp"
#include "commands/families.hpp"
#include "commands/project_write.hpp"
#include "commands/pricing/quotes_wire.hpp"
#include "domain/pricing/costing.hpp"
#include "domain/pricing/quotes.hpp"
#include "repo/pricing/quote_packages.hpp"

namespace kv::pricing {

namespace {

// Each entry in add_quote_commands names this window in its access rule; adopt_quotes asks for
// write access on "boq" besides.
constexpr std::string_view kQuotesWindow = "quotations";
// The statuses save_package accepts. The comparison is exact and the status is not trimmed first,
// so "Open" or "open " is refused with "Choose a status."
constexpr std::array<std::string_view, 3> kStatuses = {"open", "closed", "awarded"};


// A change of the project that leaves no audit row; answers the change's value.
template <class Change>
Result<Json> unaudited_change(Call& call, std::int32_t project_id, std::int32_t version, Change&& change) {
  // The callback's second integer goes unused, since the callers here need just the connection.
  // The empty AuditEvent goes together with the false flag in the ProjectChange below; a change
  // that should leave an audit row needs another path, as adopt_quotes has.
  auto outcome = KV_TRY(write_project_change(call, project_id, version,
                                             [&](Connection& c, std::int32_t) -> Result<ProjectChange> {
                                               // If the change fails, KV_TRY leaves this lambda
                                               // with the error before any ProjectChange is built,
                                               // so write_project_change receives a failure and not
                                               // a half-filled result.
                                               return ProjectChange{KV_TRY(change(c)), AuditEvent{}, false};
                                             }));
  return std::move(outcome.result);
}

Result<Json> list_quote_packages(Call& call) {
  Json out = Json::array();
  // The first failure returns the error in place of the array, so a caller doesn't receive a
  // partly filled list.
  for (const PackageRow& row : KV_TRY(list_quote_packages_rows(call, call.args.integer("projectId")))) {
    out.push_back(record_json(row));
  }
  return out;
}

Result<Json> get_quote_package(Call& call) {
  return record_json(KV_TRY(load_package_view(call, call.args.integer("id"))));
}

Result<Json> save_quote_package(Call& call) {
  return Json(KV_TRY(save_package(call, call.args.integer("projectId"), call.args.integer("version"),
                                  read_record_arg<PackageInput>(call.args, "input"))));
}

Result<Json> delete_quote_package(Call& call) {
  const std::int32_t id = call.args.integer("id");
  // The command carries just the package id, so the project whose version is checked has to be
  // looked up first. A package that is missing stops the command here, before a change is begun.
  const std::int32_t project_id = KV_TRY(package_project(conn_of(call), id));
  // The helper wants a Json value from each change; a delete has none to give, so null fills the
  // place and the result is dropped.
  KV_TRY(unaudited_change(call, project_id, call.args.integer("version"), [&](Connection& c) -> Result<Json> {
    KV_CHECK(soft_delete_package(c, id));
    return Json(nullptr);
  }));
  return Json(nullptr);
}

Result<Json> add_quote_items(Call& call) {
  return Json(KV_TRY(add_package_items(call, call.args.integer("packageId"), call.args.integer("version"),
                                       read_value_arg<std::vector<std::int32_t>>(call.args, "itemIds"))));
}

Result<Json> save_quote_line(Call& call) {
  const std::int32_t package_id = call.args.integer("packageId");
  // The line arrives with its computed grid figures already emptied by read_quote_line; what is
  // used below is the id, description, unit and quantity.
  const QuoteLine line = read_quote_line(call.args, "line");
  const std::int32_t project_id = KV_TRY(package_project(conn_of(call), package_id));
  // Trimming comes before the empty test, so a description of blanks alone is refused. The trimmed
  // copy is also what gets written: " Pipe " is saved as "Pipe", while the unit goes on as sent.
  const std::string description(trim_unicode(line.description));
  if (description.empty()) return fail(CommandError::invalid("Describe the line."));
  // Two steps that can each fail: the text is parsed to a Decimal, then store_s turns that into
  // the scaled integer the line row takes. Both run before the change starts, so bad input leaves
  // the project version alone.
  const std::int64_t qty_s = KV_TRY(store_s(KV_TRY(parse_number_field(line.qty, "Quantity"))));
  // A line id of another package (or of no line) is no line of this one.
  if (line.id && KV_TRY(line_package(conn_of(call), *line.id)) != package_id) {
    return fail(CommandError::not_found(kQuoteLineNotFound));
  }
  return unaudited_change(call, project_id, call.args.integer("version"), [&](Connection& c) -> Result<Json> {
    // An id means update and hands the same id back; no id means insert and answers the new one.
    // Either way the client learns which line it now holds.
    if (line.id) {
      KV_CHECK(update_line(c, *line.id, package_id, description, line.unit, qty_s));
      return Json(*line.id);
    }
    // The nullopt is the BOQ item: a line typed in by hand has no link, whereas add_package_items
    // passes the item's id in this place.
    return Json(KV_TRY(insert_line(c, package_id, std::nullopt, description, line.unit, qty_s)));
  });
}

Result<Json> delete_quote_line(Call& call) {
  const std::int32_t id = call.args.integer("id");
  // The id names a line, so the project is reached in two steps, line to package and package to
  // project, and either lookup can end the command with its own error.
  const std::int32_t package_id = KV_TRY(live_line_package(conn_of(call), id));
  const std::int32_t project_id = KV_TRY(package_project(conn_of(call), package_id));
  KV_TRY(unaudited_change(call, project_id, call.args.integer("version"), [&](Connection& c) -> Result<Json> {
    KV_CHECK(soft_delete_line(c, id));
    return Json(nullptr);
  }));
  return Json(nullptr);
}

Result<Json> save_quote_supplier(Call& call) {
  return Json(KV_TRY(save_supplier(call, call.args.integer("packageId"), call.args.integer("version"),
                                   read_record_arg<SupplierInput>(call.args, "supplier"))));
}

Result<Json> delete_quote_supplier(Call& call) {
  const std::int32_t id = call.args.integer("id");
  // Reached as for a line: supplier to package, then package to project. The package id is kept
  // because soft_delete_supplier takes it along with the supplier's id.
  const std::int32_t package_id = KV_TRY(live_supplier_package(conn_of(call), id));
  const std::int32_t project_id = KV_TRY(package_project(conn_of(call), package_id));
  KV_TRY(unaudited_change(call, project_id, call.args.integer("version"), [&](Connection& c) -> Result<Json> {
    KV_CHECK(soft_delete_supplier(c, package_id, id));
    return Json(nullptr);
  }));
  return Json(nullptr);
}

Result<Json> set_quote_prices(Call& call) {
  KV_CHECK(set_prices(call, call.args.integer("packageId"), call.args.integer("version"),
                      read_record_list_arg<PriceEdit>(call.args, "edits")));
  return Json(nullptr);
}

// The supplier's quoted rates, marked up, into the linked BOQ items as one
// BOQ edit; the package's "adopt" audit row commits with the rates.
Result<Json> adopt_quotes(Call& call) {
  const std::int32_t package_id = call.args.integer("packageId");
  const std::int32_t supplier_id = call.args.integer("supplierId");
  // Loading the view also proves that the package exists, and the rates adopted below are worked
  // out from this one loaded view.
  const PackageView view = KV_TRY(load_package_view(call, package_id));
  const std::int32_t project_id = KV_TRY(package_project(conn_of(call), package_id));
  // The search runs over the view and not the database because adopted_rates takes the supplier's
  // position in view.suppliers, not its id. If the third supplier matches, found - begin() is 2.
  auto found = std::find_if(view.suppliers.begin(), view.suppliers.end(),
                            [&](const SupplierView& s) { return s.input.id == supplier_id; });
  if (found == view.suppliers.end()) return fail(CommandError::not_found(kSupplierNotFound));
  // Parsed after the supplier is found, so with both an unknown supplier and a bad markup the
  // caller hears about the supplier.
  const Decimal markup = KV_TRY(parse_number_field(call.args.text("markupPct"), "Markup"));
  const std::vector<AdoptedRate> rates =
      KV_TRY(adopted_rates(view, static_cast<std::size_t>(found - view.suppliers.begin()), markup));
  // The number of rates adopted_rates produced; it is both the command's answer and the "items"
  // figure of the audit row, so the two agree.
  const auto n = static_cast<std::int32_t>(rates.size());
  const AuditEvent adopt{call.gate->user_id, project_id, "quote_package", package_id, "adopt", std::nullopt,
                         Json{{"items", n}, {"supplier", supplier_id}}};
  // Shared by both paths below: called directly when there is nothing to adopt, otherwise handed
  // to the BOQ engine. record_audit_event reports a database error, which map_db_error turns into
  // the command error that Result<void> carries here.
  auto record = [&](Connection& c) -> Result<void> {
    if (auto done = record_audit_event(c, adopt); !done) return fail(map_db_error(done.error()));
    return ok();
  };
  // With no rates there is no BOQ edit to carry the audit row, so it is written directly on the
  // call's connection. The adoption is then on record with "items" 0, and the answer is 0.
  if (n == 0) {
    KV_CHECK(record(conn_of(call)));
    return Json(0);
  }
  // One edit of the "rate" cell per adopted rate, in the order of rates. They go to the engine in
  // a single call, which makes the adoption one batch; a call per item would split it.
  std::vector<boq::CellEdit> edits;
  edits.reserve(rates.size());
  for (const AdoptedRate& rate : rates) edits.push_back(boq::CellEdit{rate.item_id, "rate", rate.rate});
  // The adoption's audit row commits with the rates or not at all.
  KV_CHECK(boq::apply_cell_edits(call, project_id, call.args.integer("version"), edits, record));
  return Json(n);
}

}  // namespace

Result<PackageView> load_package_view(Call& call, std::int32_t package_id) {
  Connection& conn = conn_of(call);
  // The project id is thrown away; the call is made for its check. It stands before the load so
  // that load_package_data is reached just for a package that passed.
  KV_TRY(package_project(conn, package_id));  // "Package not found." for a missing or deleted one
  return package_view(KV_TRY(load_package_data(conn, package_id)));
}

Result<std::vector<PackageRow>> list_quote_packages_rows(Call& call, std::int32_t project_id) {
  return list_quote_packages_rows(conn_of(call), call.gate->session, project_id);
}

Result<std::vector<PackageRow>> list_quote_packages_rows(Connection& conn, const Session& session,
                                                         std::int32_t project_id) {
  std::vector<PackageRow> rows;
  // Each row is cut down from the same package_view that load_package_view builds, so list and
  // detail take their figures from one calculation. Rows keep the order of project_package_ids;
  // nothing here sorts, so the order by name rests on that query.
  for (std::int32_t id : KV_TRY(project_package_ids(conn, project_id))) {
    rows.push_back(package_row(KV_TRY(package_view(KV_TRY(load_package_data(conn, id))))));
  }
  return rows;
}

Result<std::int32_t> save_package(Call& call, std::int32_t project_id, std::int32_t version,
                                  const PackageInput& input) {
  // A copy, since input is const and the name is replaced by its trimmed form. The lambda below
  // must go on using saved, not input, or the untrimmed name would be written.
  PackageInput saved = input;
  saved.name = std::string(trim_unicode(input.name));
  if (saved.name.empty()) return fail(CommandError::invalid("Name the package."));
  if (std::find(kStatuses.begin(), kStatuses.end(), saved.status) == kStatuses.end()) {
    return fail(CommandError::invalid("Choose a status."));
  }
  // Name and status were checked before this point, while the lookups inside run as part of the
  // change, after the version check. Moving them out would alter which error a caller with several
  // faults sees first.
  const Json id = KV_TRY(unaudited_change(call, project_id, version, [&](Connection& c) -> Result<Json> {
    // Creation returns here; the checks that follow need a package that already exists.
    if (!saved.id) return Json(KV_TRY(insert_package(c, project_id, saved)));
    // package_project itself fails for a missing package; the comparison adds the case of a
    // package that exists under another project. Without it, a save checked against one project's
    // version could write into another project.
    if (KV_TRY(package_project(c, *saved.id)) != project_id) return fail(CommandError::not_found(kPackageNotFound));
    // A package with no recommendation skips this test, so clearing the recommendation is allowed.
    if (saved.recommended && !KV_TRY(supplier_in_package(c, *saved.recommended, *saved.id))) {
      return fail(CommandError::not_found(kSupplierNotFound));
    }
    KV_CHECK(update_package(c, *saved.id, saved));
    return Json(*saved.id);
  }));
  // Both branches of the change answer an integer, so reading the Json back as int32 holds. A new
  // kind of answer above would have to keep to that.
  return id.get<std::int32_t>();
}

Result<std::int32_t> add_package_items(Call& call, std::int32_t package_id, std::int32_t version,
                                       const std::vector<std::int32_t>& item_ids) {
  const std::int32_t project_id = KV_TRY(package_project(conn_of(call), package_id));
  const Json count = KV_TRY(unaudited_change(call, project_id, version, [&](Connection& c) -> Result<Json> {
    std::int32_t added = 0;
    for (std::int32_t item_id : item_ids) {
      const auto item = KV_TRY(live_item_copy(c, item_id));
      // Three cases are passed over without an error: no live item, an item of another project,
      // and a summary. With ids 7, 8, 9 where 8 is a summary, lines are added for 7 and 9 and the
      // answer is 2. A repeated id is not filtered out here; insert_line is called for each
      // occurrence.
      if (!item || item->project_id != project_id || item->summary) continue;
      // Description, unit and quantity are the item's values at this moment, and item_id ties the
      // line back to it. The quantity is already scaled, so it needs no parsing. A failed insert
      // ends the whole change, unlike a skipped id.
      KV_TRY(insert_line(c, package_id, item_id, item->description, item->unit, item->qty_s));
      ++added;
    }
    return Json(added);
  }));
  return count.get<std::int32_t>();
}

Result<std::int32_t> save_supplier(Call& call, std::int32_t package_id, std::int32_t version,
                                   const SupplierInput& input) {
  const std::int32_t project_id = KV_TRY(package_project(conn_of(call), package_id));
  // The 0 after subcontractor_id holds the discount's place until it is parsed below. An absent id
  // becomes 0 in this record, so the choice between update and insert further down goes by
  // input.id, not supplier.id.
  StoredSupplier supplier{input.id.value_or(0), std::string(trim_unicode(input.name)), input.subcontractor_id, 0,
                          input.notes};
  if (supplier.name.empty()) return fail(CommandError::invalid("Name the supplier."));
  // The stored discount must be set before the change below captures supplier; a discount that
  // doesn't parse ends the call with nothing written.
  supplier.discount_pct_s = KV_TRY(parse_pct(input.discount_pct, "Discount"));
  // A supplier id of another package (or of no supplier) is no supplier of this one.
  if (input.id && KV_TRY(supplier_package(conn_of(call), *input.id)) != package_id) {
    return fail(CommandError::not_found(kSupplierNotFound));
  }
  const Json id = KV_TRY(unaudited_change(call, project_id, version, [&](Connection& c) -> Result<Json> {
    if (input.id) {
      KV_CHECK(update_supplier(c, package_id, supplier));
      return Json(*input.id);
    }
    return Json(KV_TRY(insert_supplier(c, package_id, supplier)));
  }));
  return id.get<std::int32_t>();
}

Result<void> set_prices(Call& call, std::int32_t package_id, std::int32_t version,
                        const std::vector<PriceEdit>& edits) {
  const std::int32_t project_id = KV_TRY(package_project(conn_of(call), package_id));
  KV_TRY(unaudited_change(call, project_id, version, [&](Connection& c) -> Result<Json> {
    for (const PriceEdit& edit : edits) {
      // Each cell is checked just before its own write, so a bad third edit is found after two
      // writes were made. Returning the error from inside the change is what lets those two be
      // undone.
      if (!KV_TRY(cell_in_package(c, package_id, edit.line_id, edit.supplier_id))) {
        return fail(CommandError::not_found(kCellNotFound));
      }
      std::optional<std::int64_t> rate_s;
      // A missing rate and a blank one both end as empty text, and rate_s then stays without a
      // value. That differs from "0", which is parsed and stored as a rate of zero. The view
      // points into the edit's own string, which outlives this loop step.
      const std::string_view text = edit.rate ? trim_unicode(*edit.rate) : std::string_view();
      if (!text.empty()) rate_s = KV_TRY(store_s(KV_TRY(parse_number_field(text, "Rate"))));
      // Called for an empty rate too, so a blank cell is passed on as "no rate" and not skipped.
      KV_CHECK(put_price(c, edit.line_id, edit.supplier_id, rate_s));
    }
    return Json(nullptr);
  }));
  return ok();
}

}  // namespace kv::pricing

namespace kv {

// The parameter names are the keys the bodies read through call.args, so a rename here has to be
// made in the body as well. Entries that carry a projectId use a plain AccessRule; the others know
// just a row id and use row_access with that argument and its table.
void add_quote_commands(CommandList& t) {
  using namespace pricing;
  // Bodies find the package's project first ("Package not found.") and check
  // access on it themselves.
  t.push_back({.name = "list_quote_packages",
               .params = {{"projectId", "i32"}},
               .result = "list<PackageRow>",
               .body = list_quote_packages,
               .access = AccessRule{kQuotesWindow, Level::Read, "projectId"}});
  t.push_back({.name = "get_quote_package",
               .params = {{"id", "i32"}},
               .result = "PackageView",
               .body = get_quote_package,
               .access = row_access(kQuotesWindow, Level::Read, "id", "quote_packages")});
  t.push_back({.name = "save_quote_package",
               .params = {{"projectId", "i32"}, {"version", "i32"}, {"input", "PackageInput"}},
               .result = "i32",
               .body = save_quote_package,
               .access = AccessRule{kQuotesWindow, Level::Write, "projectId"}});
  t.push_back({.name = "delete_quote_package",
               .params = {{"id", "i32"}, {"version", "i32"}},
               .result = "unit",
               .body = delete_quote_package,
               .access = row_access(kQuotesWindow, Level::Write, "id", "quote_packages")});
  // The i32 answered is the number of lines added, not an id as with the save commands.
  t.push_back({.name = "add_quote_items",
               .params = {{"packageId", "i32"}, {"version", "i32"}, {"itemIds", "list<i32>"}},
               .result = "i32",
               .body = add_quote_items,
               .access = row_access(kQuotesWindow, Level::Write, "packageId", "quote_packages")});
  t.push_back({.name = "save_quote_line",
               .params = {{"packageId", "i32"}, {"version", "i32"}, {"line", "QuoteLine"}},
               .result = "i32",
               .body = save_quote_line,
               .access = row_access(kQuotesWindow, Level::Write, "packageId", "quote_packages")});
  // The id is a line's, so the table is quote_lines; naming quote_packages would look the number
  // up among the packages.
  t.push_back({.name = "delete_quote_line",
               .params = {{"id", "i32"}, {"version", "i32"}},
               .result = "unit",
               .body = delete_quote_line,
               .access = row_access(kQuotesWindow, Level::Write, "id", "quote_lines")});
  t.push_back({.name = "save_quote_supplier",
               .params = {{"packageId", "i32"}, {"version", "i32"}, {"supplier", "SupplierInput"}},
               .result = "i32",
               .body = save_quote_supplier,
               .access = row_access(kQuotesWindow, Level::Write, "packageId", "quote_packages")});
  // As for lines, the table must match what the id counts: here quote_suppliers.
  t.push_back({.name = "delete_quote_supplier",
               .params = {{"id", "i32"}, {"version", "i32"}},
               .result = "unit",
               .body = delete_quote_supplier,
               .access = row_access(kQuotesWindow, Level::Write, "id", "quote_suppliers")});
  t.push_back({.name = "set_quote_prices",
               .params = {{"packageId", "i32"}, {"version", "i32"}, {"edits", "list<PriceEdit>"}},
               .result = "unit",
               .body = set_quote_prices,
               .access = row_access(kQuotesWindow, Level::Write, "packageId", "quote_packages")});
  // Adoption writes rates into BOQ items, hence the second requirement of write access on "boq".
  // The markup travels as text because the body parses it as a Decimal; the answer is the number
  // of rates adopted.
  t.push_back({.name = "adopt_quotes",
               .params = {{"packageId", "i32"}, {"version", "i32"}, {"supplierId", "i32"}, {"markupPct", "string"}},
               .result = "i32",
               .body = adopt_quotes,
               .access = row_access(kQuotesWindow, Level::Write, "packageId", "quote_packages").also("boq", Level::Write)});
}

}  // namespace kv
