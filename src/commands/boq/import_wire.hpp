#pragma once
// Import rows and previews on the command interface, each record described
// once beside its struct: billNo null when absent, items as a number. A record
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

}  // namespace kv::boq

namespace kv {

template <>
struct CodecOps<boq::ImportItemCount> : boq::ImportItemCount {
  static Json encode(std::int64_t items);
  static bool decode(const Json& value, std::int64_t& out, std::string& reason);
};

}  // namespace kv

