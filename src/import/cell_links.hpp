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
