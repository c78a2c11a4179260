#pragma once
// The hyperlinks attached to cells of an xlsx workbook, which the workbook
// reader does not give: read straight from the package's workbook part, its
// relationships and each worksheet's hyperlink elements. Best effort: a file
// that cannot be read so simply yields fewer links, down to none.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pugi {
class xml_document;
}

namespace kv::import {

class ZipReader;

// Sheet name → (row, column), both 0-based in the sheet → link target: the
// relationship's target for an external link (a full URL), else the link's
// location (a cell reference or defined name inside the workbook).
using SheetLinks = std::map<std::pair<std::uint32_t, std::uint32_t>, std::string>;
using CellLinks = std::map<std::string, SheetLinks>;

// Every hyperlink of every worksheet listed in xl/workbook.xml whose part can
// be read (such a sheet gets an entry even without links). Never fails.
CellLinks read_cell_links(const std::string& path);

// What read_cell_links takes of one worksheet part, which a reader that
// inflates and parses the part anyway finds on its way: its size, whether it
// is UTF-8 text, whether the text mentions "hyperlink" at all and, if so, the
// ref, id and location of each hyperlink element of its tree, in document
// order (nothing for an attribute the element lacks).
struct PartLinks {
  struct Hyperlink {
    std::optional<std::string> ref, id, location;
  };
  std::uint64_t inflated = 0;
  bool text = false;
  bool mentions = false;
  std::vector<Hyperlink> hyperlinks;
};
// Worksheet parts of a package read whole (with the 128 MiB ceiling of one
// entry), by their entry's index.
using ReadParts = std::map<std::int64_t, PartLinks>;

// The PartLinks of a part's text as inflated, before it is parsed; its
// hyperlinks come from add_hyperlinks once the text is parsed.
PartLinks part_links(std::string_view text);
// Adds the hyperlink elements of the part's tree, parsed in place from
// `text` (after mark_unusable_characters), when the text mentions them.
void add_hyperlinks(const pugi::xml_document& doc, std::string_view text, PartLinks& part);

// read_cell_links(path) of a file whose parts in `read` were read whole by
// another reader: each counts toward the total as read here and gives its
// links from there, without being inflated and parsed again.
CellLinks read_cell_links(const std::string& path, const ReadParts& read);

// An entry's whole content as text; nothing when it is missing, unreadable,
// larger than `limit` when inflated or not valid UTF-8.
std::optional<std::string> read_zip_text(const ZipReader& zip, std::string_view name,
                                         std::uint64_t limit = 128ull << 20);

// Relationship Id → Target of a relationship part's text (empty for nothing).
std::map<std::string, std::string> read_relationships(const std::optional<std::string>& text);

// "C5", "$C$5", "c5", "AB+10" → (row, column) 0-based; nothing for a reference
// without letters, without a row, with a row of 0 or anything else after it.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_cell_ref(std::string_view ref);

}  // namespace kv::import
