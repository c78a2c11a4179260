#include "commands/boq/import_wire.hpp"

#include "base/type_desc.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include <nlohmann/json.hpp>

#include "base/json_parse.hpp"
#include "base/json_reader.hpp"
#include "base/json_text.hpp"
#include "base/list_text.hpp"
#include "base/ready_json.hpp"
#include "base/stored_text.hpp"
#include "import/workbook.hpp"

namespace kv::boq {

// The rows of the longest preview fit in a list argument (base/json_parse.hpp).
static_assert(import::kMaxCells <= kMaxArgumentItems);

namespace {

constexpr auto kRowKeys = record_keys<ImportRow>();
constexpr auto kBillKeys = record_keys<ImportBill>();
constexpr auto kFindingKeys = record_keys<ImportFinding>();
constexpr auto kPreviewKeys = record_keys<ImportPreview>();

// The bill's item count as the wire carries it: a u32, clamped.
std::uint32_t wire_items(std::int64_t items) {
  return static_cast<std::uint32_t>(std::min<std::int64_t>(std::max<std::int64_t>(items, 0), 0xFFFFFFFF));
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

}  // namespace kv::boq

namespace kv {

Json CodecOps<boq::ImportItemCount>::encode(std::int64_t items) { return Json(boq::wire_items(items)); }

bool CodecOps<boq::ImportItemCount>::decode(const Json& value, std::int64_t& out, std::string& reason) {
  auto n = json_int32(value, &reason);
  if (!n) return false;
  out = *n;
  return true;
}

}  // namespace kv

namespace kv::boq {

namespace {

// A long preview's rows are written in parts beside one another, from this many on.
constexpr std::size_t kPreviewRowsPerPart = 4096;

// Room for the text of the rows [from, to): most rows' text fits it, a row
// of texts to escape may take more.
std::size_t row_text_bytes(const std::vector<ImportRow>& rows, std::size_t from, std::size_t to) {
  std::size_t bytes = 0;
  for (std::size_t i = from; i < to; ++i) {
    const ImportRow& r = rows[i];
    bytes += kPreviewRowWireBytes + r.reference.size() + r.description.size() + r.unit.size() + r.qty.size() +
             r.rate.size() + r.remarks.size();
  }
  return bytes;
}

}  // namespace

Json import_preview_reply(const ImportPreview& preview) {
  // The text around the rows, then the rows a part a thread.
  std::string head, tail;
  put_record_text_split(head, tail, preview, "rows");
  const std::vector<ImportRow>& rows = preview.rows;
  return ready_json(list_bytes_in_parts(
      PartPath::PreviewRows, head, rows.size(), kPreviewRowsPerPart,
      [&rows](std::string& out, std::size_t i) { put_record_text(out, rows[i]); },
      [&rows](std::size_t from, std::size_t to) { return row_text_bytes(rows, from, to); }, tail));
}

namespace {
const TypeRegistration kImportRowType{described_type<ImportRow>()};
const TypeRegistration kImportBillType{described_type<ImportBill>()};
const TypeRegistration kImportFindingType{described_type<ImportFinding>()};
const TypeRegistration kImportPreviewType{described_type<ImportPreview>()};
}  // namespace

}  // namespace kv::boq
