#include "commands/pricing/quotes_wire.hpp"

#include <string>

#include "base/opt_json.hpp"
#include "base/type_desc.hpp"
#include "repo/json_record.hpp"
#include "commands/wire_record.hpp"

namespace kv::pricing {

namespace {

using wire::throw_if_bad;

const TypeRegistration kPackageInputType{
    record_type("repo::pricing::PackageInput", {{"id", "i32?", true},
                                                {"name", "string", false, "Package"},
                                                {"notes", "string"},
                                                {"status", "string"},
                                                {"recommended", "i32?", true}})};
const TypeRegistration kSupplierInputType{
    record_type("repo::pricing::SupplierInput", {{"id", "i32?", true},
                                                 {"name", "string", false, "Supplier"},
                                                 {"subcontractorId", "i32?", true},
                                                 {"discountPct", "string"},
                                                 {"notes", "string", false, "Notes / qualifications"}})};
// Sent back, a line may leave out what the grid works out: itemRef, lowest, boqRate.
const TypeRegistration kQuoteLineType{record_type(
    "repo::pricing::QuoteLine",
    {{"id", "i32?", true},
     {"itemId", "i32?", true},
     {"itemRef", "string?", true},
     {"description", "string"},
     {"unit", "string"},
     {"qty", "string"},
     {"rates", "list<string?>", false, {}, " Read-only: rates by supplier (in supplier order) and the lowest one."},
     {"lowest", "i32?", true},
     {"boqRate", "string?", true}})};
const TypeRegistration kSupplierViewType{record_type("repo::pricing::SupplierView", {{"input", "SupplierInput"},
                                                                                     {"quoted", "string"},
                                                                                     {"plugged", "string"},
                                                                                     {"normalised", "string"},
                                                                                     {"plugs", "i32"},
                                                                                     {"lowest", "bool"}})};
const TypeRegistration kPackageViewType{
    record_type("repo::pricing::PackageView",
                {{"package", "PackageInput"}, {"suppliers", "list<SupplierView>"}, {"lines", "list<QuoteLine>"}})};
const TypeRegistration kPackageRowType{record_type("repo::pricing::PackageRow", {{"id", "i32"},
                                                                                 {"name", "string"},
                                                                                 {"status", "string"},
                                                                                 {"suppliers", "i32"},
                                                                                 {"lines", "i32"},
                                                                                 {"lowest", "string?"},
                                                                                 {"lowestTotal", "string?"},
                                                                                 {"recommended", "string?"}})};
const TypeRegistration kPriceEditType{
    record_type("repo::pricing::PriceEdit",
                {{"lineId", "i32"}, {"supplierId", "i32"}, {"rate", "string?", true, {}, " Blank = not priced."}})};

Json package_input_json(const PackageInput& p) {
  Json j = Json::object();
  j["id"] = opt_json(p.id);
  j["name"] = p.name;
  j["notes"] = p.notes;
  j["status"] = p.status;
  j["recommended"] = opt_json(p.recommended);
  return j;
}

Json supplier_input_json(const SupplierInput& s) {
  Json j = Json::object();
  j["id"] = opt_json(s.id);
  j["name"] = s.name;
  j["subcontractorId"] = opt_json(s.subcontractor_id);
  j["discountPct"] = s.discount_pct;
  j["notes"] = s.notes;
  return j;
}

Json quote_line_json(const QuoteLine& l) {
  Json j = Json::object();
  j["id"] = opt_json(l.id);
  j["itemId"] = opt_json(l.item_id);
  j["itemRef"] = opt_json(l.item_ref);
  j["description"] = l.description;
  j["unit"] = l.unit;
  j["qty"] = l.qty;
  Json rates = Json::array();
  for (const auto& rate : l.rates) rates.push_back(opt_json(rate));
  j["rates"] = std::move(rates);
  j["lowest"] = opt_json(l.lowest);
  j["boqRate"] = opt_json(l.boq_rate);
  return j;
}

}  // namespace

Json package_view_json(const PackageView& view) {
  Json suppliers = Json::array();
  for (const SupplierView& s : view.suppliers) {
    Json j = Json::object();
    j["input"] = supplier_input_json(s.input);
    j["quoted"] = s.quoted;
    j["plugged"] = s.plugged;
    j["normalised"] = s.normalised;
    j["plugs"] = s.plugs;
    j["lowest"] = s.lowest;
    suppliers.push_back(std::move(j));
  }
  Json lines = Json::array();
  for (const QuoteLine& line : view.lines) lines.push_back(quote_line_json(line));
  Json out = Json::object();
  out["package"] = package_input_json(view.package);
  out["suppliers"] = std::move(suppliers);
  out["lines"] = std::move(lines);
  return out;
}

Json package_row_json(const PackageRow& row) {
  Json j = Json::object();
  j["id"] = row.id;
  j["name"] = row.name;
  j["status"] = row.status;
  j["suppliers"] = row.suppliers;
  j["lines"] = row.lines;
  j["lowest"] = opt_json(row.lowest);
  j["lowestTotal"] = opt_json(row.lowest_total);
  j["recommended"] = opt_json(row.recommended);
  return j;
}

PackageInput decode_package_input(const Args& args, std::string_view key) {
  JsonRecord r(args.value(key), "PackageInput");
  PackageInput p;
  p.id = r.opt_int32("id");
  p.name = r.text("name");
  p.notes = r.text("notes");
  p.status = r.text("status");
  p.recommended = r.opt_int32("recommended");
  throw_if_bad(r, key);
  return p;
}

SupplierInput decode_supplier_input(const Args& args, std::string_view key) {
  JsonRecord r(args.value(key), "SupplierInput");
  SupplierInput s;
  s.id = r.opt_int32("id");
  s.name = r.text("name");
  s.subcontractor_id = r.opt_int32("subcontractorId");
  s.discount_pct = r.text("discountPct");
  s.notes = r.text("notes");
  throw_if_bad(r, key);
  return s;
}

QuoteLine decode_quote_line(const Args& args, std::string_view key) {
  JsonRecord r(args.value(key), "QuoteLine");
  QuoteLine l;
  l.id = r.opt_int32("id");
  l.item_id = r.opt_int32("itemId");
  l.item_ref = r.opt_text("itemRef");
  l.description = r.text("description");
  l.unit = r.text("unit");
  l.qty = r.text("qty");
  // The grid's read-only figures come back with the line; they are checked, not used.
  const Json* rates = r.opt_value("rates");
  if (!rates) {
    r.refuse("missing field `rates`");
  } else if (!rates->is_array()) {
    r.refuse("invalid type: " + json_value_description(*rates) + ", expected a sequence");
  } else {
    for (const Json& rate : *rates) {
      if (!rate.is_null() && !rate.is_string()) {
        r.refuse("invalid type: " + json_value_description(rate) + ", expected a string");
      }
    }
  }
  (void)r.opt_int32("lowest");
  (void)r.opt_text("boqRate");
  throw_if_bad(r, key);
  return l;
}

std::vector<PriceEdit> decode_price_edits(const Args& args, std::string_view key) {
  const Json& list = args.value(key);
  std::vector<PriceEdit> edits;
  edits.reserve(list.size());
  for (const Json& item : list) {
    JsonRecord r(item, "PriceEdit");
    PriceEdit e;
    e.line_id = r.int32("lineId");
    e.supplier_id = r.int32("supplierId");
    e.rate = r.opt_text("rate");
    throw_if_bad(r, key);
    edits.push_back(std::move(e));
  }
  return edits;
}

}  // namespace kv::pricing
