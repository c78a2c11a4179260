#pragma once
// Import rows and previews on the command interface, each record described
// once (repo/record.hpp): billNo null when absent, items as a number. A record
// the screen sends back comes as an object with its keys (unknown keys
// ignored) or as the array of its values in key order.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "domain/boq/import.hpp"
#include "base/json.hpp"
#include "base/command.hpp"
#include "import/workbook.hpp"
#include "repo/record.hpp"

namespace kv::boq {

// The wire form of one previewed row beyond its texts: its nine keys with
// quotes, null or false and a comma take 120 bytes; a bill number named by
// the sheet (a few characters) fits in the rest.
inline constexpr std::uint64_t kPreviewRowWireBytes = 128;

// The most bytes of the largest argument any command takes, an import
// preview sent back whole (import_boq_preview), and so the loopback's body
// cap. The workbook reader bounds a preview: at most import::kMaxCells cells
// holding at most import::kMaxCellTextBytes of text, and every previewed row
// holds one cell at least: 128 MiB + 2,000,000 x 128 bytes (about 372 MiB).
// Left out are the findings (a warning per row whose quantity or rate is no
// number) and texts that grow when escaped: a preview of 2,000,000 rows of
// one cell each is already far past any bill of quantities.
inline constexpr std::uint64_t kMaxPreviewWireBytes =
    import::kMaxCellTextBytes + import::kMaxCells * kPreviewRowWireBytes;

// The preview as the whole reply, written once as ready JSON text.
Json import_preview_reply(const ImportPreview& preview);

// The preview argument read straight from its text (Param::read_text), in
// the form the screen sends it back: an object of the three lists, each
// element an object holding each of its keys once, of its type, and no other,
// with no text past kMaxCellChars bytes. Null for any other form, which the
// record's decoder then reads from the tree and judges.
struct PreviewArgument final : TextArgument {
  ImportPreview preview;
};
std::unique_ptr<TextArgument> read_import_preview_text(JsonReader& reader);

// A bill's item count: read as an i32, written as a u32 (clamped).
struct ImportItemCount {
  static constexpr std::string_view notation = "i32";
  static Json encode(std::int64_t items);
  static bool decode(const Json& value, std::int64_t& out, std::string& reason);
};

}  // namespace kv::boq

namespace kv {

// Rows and bills written keep the BOQ's own limits and messages ("Row 3: Unit is too long ...").
template <>
struct Describe<boq::ImportRow> {
  using R = boq::ImportRow;
  static constexpr std::string_view path = "repo::boq::ImportRow";
  static constexpr bool positional = true;
  static constexpr auto fields = std::tuple{
      Field{"billNo", &R::bill_no, {.label = kOwnLengthRule}},
      Field{"ref", &R::reference, {.label = kOwnLengthRule}},
      Field{"description", &R::description, {.label = kOwnLengthRule}},
      Field{"unit", &R::unit, {.label = kOwnLengthRule}},
      Field{"qty", &R::qty},
      Field{"rate", &R::rate},
      Field{"remarks", &R::remarks, {.label = kOwnLengthRule}},
      Field{"isSubItem", &R::is_sub_item, {.doc = " Sub-item of the closest previous row with `is_summary`."}},
      Field{"isSummary", &R::is_summary}};
};
template <>
struct Describe<boq::ImportBill> {
  using R = boq::ImportBill;
  static constexpr std::string_view path = "import::boq_excel::ImportBill";
  static constexpr bool positional = true;
  static constexpr auto fields = std::tuple{
      Field{"no", &R::no, {.label = kOwnLengthRule}},
      Field{"name", &R::name, {.label = kOwnLengthRule}},
      Field{"items", &R::items, {}, boq::ImportItemCount{}},
      Field{"computed",
            &R::computed,
            {.doc = " Σ qty × rate of the imported rows (2 dp) and the amount column total, for reconciliation."}},
      Field{"stated", &R::stated}};
};
template <>
struct Describe<boq::ImportFinding> {
  using R = boq::ImportFinding;
  static constexpr std::string_view path = "import::boq_excel::ImportFinding";
  static constexpr bool positional = true;
  static constexpr auto fields = std::tuple{Field{"severity", &R::severity}, Field{"area", &R::area},
                                            Field{"text", &R::text}, Field{"fix", &R::fix}};
};
template <>
struct Describe<boq::ImportPreview> {
  using R = boq::ImportPreview;
  static constexpr std::string_view path = "import::boq_excel::ImportPreview";
  static constexpr bool positional = true;
  static constexpr auto fields =
      std::tuple{Field{"rows", &R::rows}, Field{"bills", &R::bills}, Field{"findings", &R::findings}};
};

}  // namespace kv
