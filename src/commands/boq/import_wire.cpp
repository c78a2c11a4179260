#include "commands/boq/import_wire.hpp"

#include "base/opt_json.hpp"
#include "base/type_desc.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json_parse.hpp"
#include "base/json_reader.hpp"
#include "base/json_text.hpp"
#include "base/ready_json.hpp"
#include "base/stored_text.hpp"
#include "commands/wire_record.hpp"
#include "import/workbook.hpp"

namespace kv::boq {

// The rows of the longest preview fit in a list argument (base/json_parse.hpp).
static_assert(import::kMaxCells <= kMaxArgumentItems);

namespace {

using wire::Fields;
using wire::wrong_type;

constexpr std::array<std::string_view, 9> kRowKeys = {"billNo", "ref",     "description", "unit",     "qty",
                                                      "rate",   "remarks", "isSubItem",   "isSummary"};
constexpr std::array<std::string_view, 5> kBillKeys = {"no", "name", "items", "computed", "stated"};
constexpr std::array<std::string_view, 4> kFindingKeys = {"severity", "area", "text", "fix"};
constexpr std::array<std::string_view, 3> kPreviewKeys = {"rows", "bills", "findings"};

ImportRow read_row(const Json& value, std::string_view arg) {
  Fields<9> f(value, arg, "ImportRow", kRowKeys);
  ImportRow row;
  if (const Json* bill = f.get(0, false); bill && !bill->is_null()) {
    if (!bill->is_string()) wrong_type(arg, *bill, "a string");
    row.bill_no = bill->get<std::string>();
  }
  row.reference = f.text(1);
  row.description = f.text(2);
  row.unit = f.text(3);
  row.qty = f.text(4);
  row.rate = f.text(5);
  row.remarks = f.text(6);
  row.is_sub_item = f.flag(7);
  row.is_summary = f.flag(8);
  return row;
}

ImportBill read_bill(const Json& value, std::string_view arg) {
  Fields<5> f(value, arg, "ImportBill", kBillKeys);
  return ImportBill{f.text(0), f.text(1), f.int32(2), f.text(3), f.text(4)};
}

ImportFinding read_finding(const Json& value, std::string_view arg) {
  Fields<4> f(value, arg, "ImportFinding", kFindingKeys);
  return ImportFinding{f.text(0), f.text(1), f.text(2), f.text(3)};
}

// The bill's item count as the wire carries it: a u32, clamped.
std::uint32_t wire_items(std::int64_t items) {
  return static_cast<std::uint32_t>(std::min<std::int64_t>(std::max<std::int64_t>(items, 0), 0xFFFFFFFF));
}

void put_row_text(std::string& out, const ImportRow& row) {
  out += "{\"billNo\":";
  put_json_opt_string(out, row.bill_no);
  put_json_key(out, "ref");
  put_json_string(out, row.reference);
  put_json_key(out, "description");
  put_json_string(out, row.description);
  put_json_key(out, "unit");
  put_json_string(out, row.unit);
  put_json_key(out, "qty");
  put_json_string(out, row.qty);
  put_json_key(out, "rate");
  put_json_string(out, row.rate);
  put_json_key(out, "remarks");
  put_json_string(out, row.remarks);
  put_json_key(out, "isSubItem");
  put_json_bool(out, row.is_sub_item);
  put_json_key(out, "isSummary");
  put_json_bool(out, row.is_summary);
  out += '}';
}

template <class Read>
auto read_list(const Json& value, std::string_view arg, Read&& read) {
  if (!value.is_array()) wrong_type(arg, value, "a sequence");
  std::vector<decltype(read(value, arg))> out;
  out.reserve(value.size());
  for (const Json& v : value) out.push_back(read(v, arg));
  return out;
}

// The plain form read from the text: `field(i)` reads the value of keys[i];
// each key once, all of them, no other.
template <std::size_t N, class Field>
bool read_record_text(JsonReader& reader, const std::array<std::string_view, N>& keys, Field&& field) {
  static_assert(N < 32);
  if (!reader.begin_object()) return false;
  std::uint32_t seen = 0;
  std::string_view key;
  for (std::size_t n = 0; reader.member(n, key); ++n) {
    // The screen sends the keys in their order: that one is tried first.
    std::size_t i = n < N && keys[n] == key ? n : std::size_t(std::find(keys.begin(), keys.end(), key) - keys.begin());
    if (i == N || (seen >> i & 1u)) return reader.give_up();
    seen |= 1u << i;
    if (!field(i)) return reader.give_up();
  }
  return !reader.failed() && (seen == (1u << N) - 1 || reader.give_up());
}

// A text the stored-text rule could refuse is left to the tree.
bool read_text(JsonReader& reader, std::string& out) {
  return reader.read_string(out) && (out.size() <= kMaxCellChars || reader.give_up());
}

bool read_flag(JsonReader& reader, bool& out) { return reader.read_bool(out); }

template <class T, class Read>
bool read_list_text(JsonReader& reader, std::vector<T>& out, Read&& read) {
  if (!reader.begin_array()) return false;
  for (std::size_t n = 0; reader.element(n); ++n) {
    if (n == kMaxArgumentItems || !read(reader, out.emplace_back())) return reader.give_up();
  }
  return !reader.failed();
}

bool read_row_text(JsonReader& reader, ImportRow& row) {
  return read_record_text(reader, kRowKeys, [&](std::size_t i) {
    switch (i) {
      case 0:
        if (reader.peek() == JsonReader::Kind::Null) return reader.read_null();
        return read_text(reader, row.bill_no.emplace());
      case 1: return read_text(reader, row.reference);
      case 2: return read_text(reader, row.description);
      case 3: return read_text(reader, row.unit);
      case 4: return read_text(reader, row.qty);
      case 5: return read_text(reader, row.rate);
      case 6: return read_text(reader, row.remarks);
      case 7: return read_flag(reader, row.is_sub_item);
      default: return read_flag(reader, row.is_summary);
    }
  });
}

bool read_bill_text(JsonReader& reader, ImportBill& bill) {
  return read_record_text(reader, kBillKeys, [&](std::size_t i) {
    switch (i) {
      case 0: return read_text(reader, bill.no);
      case 1: return read_text(reader, bill.name);
      case 2:
        if (!reader.read_integer(bill.items)) return false;
        return (bill.items >= std::numeric_limits<std::int32_t>::min() &&
                bill.items <= std::numeric_limits<std::int32_t>::max()) ||
               reader.give_up();
      case 3: return read_text(reader, bill.computed);
      default: return read_text(reader, bill.stated);
    }
  });
}

bool read_finding_text(JsonReader& reader, ImportFinding& finding) {
  return read_record_text(reader, kFindingKeys, [&](std::size_t i) {
    std::string* texts[] = {&finding.severity, &finding.area, &finding.text, &finding.fix};
    return read_text(reader, *texts[i]);
  });
}

}  // namespace

std::unique_ptr<TextArgument> read_import_preview_text(JsonReader& reader) {
  auto out = std::make_unique<PreviewArgument>();
  ImportPreview& preview = out->preview;
  const bool read = read_record_text(reader, kPreviewKeys, [&](std::size_t i) {
    switch (i) {
      case 0: return read_list_text(reader, preview.rows, read_row_text);
      case 1: return read_list_text(reader, preview.bills, read_bill_text);
      default: return read_list_text(reader, preview.findings, read_finding_text);
    }
  });
  if (!read) return nullptr;
  return out;
}

Json import_row_json(const ImportRow& row) {
  Json j = Json::object();
  j["billNo"] = opt_json(row.bill_no);
  j["ref"] = row.reference;
  j["description"] = row.description;
  j["unit"] = row.unit;
  j["qty"] = row.qty;
  j["rate"] = row.rate;
  j["remarks"] = row.remarks;
  j["isSubItem"] = row.is_sub_item;
  j["isSummary"] = row.is_summary;
  return j;
}

Json import_finding_json(const ImportFinding& finding) {
  Json j = Json::object();
  j["severity"] = finding.severity;
  j["area"] = finding.area;
  j["text"] = finding.text;
  j["fix"] = finding.fix;
  return j;
}

Json import_preview_json(const ImportPreview& preview) {
  Json rows = Json::array();
  for (const auto& r : preview.rows) rows.push_back(import_row_json(r));
  Json bills = Json::array();
  for (const auto& b : preview.bills) {
    Json j = Json::object();
    j["no"] = b.no;
    j["name"] = b.name;
    j["items"] = wire_items(b.items);
    j["computed"] = b.computed;
    j["stated"] = b.stated;
    bills.push_back(std::move(j));
  }
  Json findings = Json::array();
  for (const auto& f : preview.findings) findings.push_back(import_finding_json(f));
  Json out = Json::object();
  out["rows"] = std::move(rows);
  out["bills"] = std::move(bills);
  out["findings"] = std::move(findings);
  return out;
}

Json import_preview_reply(const ImportPreview& preview) {
  std::string out;
  std::size_t bytes = 64;
  for (const ImportRow& r : preview.rows) {
    bytes += kPreviewRowWireBytes + r.reference.size() + r.description.size() + r.unit.size() + r.qty.size() +
             r.rate.size() + r.remarks.size();
  }
  out.reserve(bytes);
  out += "{\"rows\":[";
  for (std::size_t n = 0; n < preview.rows.size(); ++n) {
    if (n) out += ',';
    put_row_text(out, preview.rows[n]);
  }
  out += "],\"bills\":[";
  for (std::size_t n = 0; n < preview.bills.size(); ++n) {
    const ImportBill& b = preview.bills[n];
    if (n) out += ',';
    out += "{\"no\":";
    put_json_string(out, b.no);
    put_json_key(out, "name");
    put_json_string(out, b.name);
    put_json_key(out, "items");
    put_json_int(out, wire_items(b.items));
    put_json_key(out, "computed");
    put_json_string(out, b.computed);
    put_json_key(out, "stated");
    put_json_string(out, b.stated);
    out += '}';
  }
  out += "],\"findings\":[";
  for (std::size_t n = 0; n < preview.findings.size(); ++n) {
    const ImportFinding& f = preview.findings[n];
    if (n) out += ',';
    out += "{\"severity\":";
    put_json_string(out, f.severity);
    put_json_key(out, "area");
    put_json_string(out, f.area);
    put_json_key(out, "text");
    put_json_string(out, f.text);
    put_json_key(out, "fix");
    put_json_string(out, f.fix);
    out += '}';
  }
  out += "]}";
  return ready_json(out);
}

namespace {
// Rows and bills written keep the BOQ's own limits and messages ("Row 3: Unit is too long ...").
const TypeRegistration kImportRowType{
    record_type("repo::boq::ImportRow",
                {{"billNo", "string?", false, kOwnLengthRule},
                 {"ref", "string", false, kOwnLengthRule},
                 {"description", "string", false, kOwnLengthRule},
                 {"unit", "string", false, kOwnLengthRule},
                 {"qty", "string"},
                 {"rate", "string"},
                 {"remarks", "string", false, kOwnLengthRule},
                 {"isSubItem", "bool", false, {}, " Sub-item of the closest previous row with `is_summary`."},
                 {"isSummary", "bool"}})};
const TypeRegistration kImportBillType{
    record_type("import::boq_excel::ImportBill",
                {{"no", "string", false, kOwnLengthRule},
                 {"name", "string", false, kOwnLengthRule},
                 {"items", "i32"},
                 {"computed",
                  "string",
                  false,
                  {},
                  " Σ qty × rate of the imported rows (2 dp) and the amount column total, for reconciliation."},
                 {"stated", "string"}})};
const TypeRegistration kImportFindingType{
    record_type("import::boq_excel::ImportFinding",
                {{"severity", "string"}, {"area", "string"}, {"text", "string"}, {"fix", "string"}})};
const TypeRegistration kImportPreviewType{
    record_type("import::boq_excel::ImportPreview",
                {{"rows", "list<ImportRow>"}, {"bills", "list<ImportBill>"}, {"findings", "list<ImportFinding>"}})};
}  // namespace

std::vector<ImportRow> read_import_rows(const Json& value, std::string_view arg) { return read_list(value, arg, read_row); }

std::vector<ImportBill> read_import_bills(const Json& value, std::string_view arg) {
  return read_list(value, arg, read_bill);
}

std::vector<ImportFinding> read_import_findings(const Json& value, std::string_view arg) {
  return read_list(value, arg, read_finding);
}

ImportPreview read_import_preview(const Json& value, std::string_view arg) {
  Fields<3> f(value, arg, "ImportPreview", kPreviewKeys);
  ImportPreview preview;
  preview.rows = read_import_rows(*f.get(0), arg);
  preview.bills = read_import_bills(*f.get(1), arg);
  preview.findings = read_import_findings(*f.get(2), arg);
  return preview;
}

}  // namespace kv::boq
