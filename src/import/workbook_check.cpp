/*
 * Examines a workbook in two passes and gathers the faults as readable lines. The first treats the
 * file as a zip archive and tests its entries and XML parts; the second opens it through the
 * workbook reader and looks at sheet names and text cells. Both add to one list, but a workbook
 * that cannot be opened is answered with that reason alone.
 */
#include "import/workbook_check.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "base/utf8_chars.hpp"
#include "domain/text_fields.hpp"
#include "import/workbook.hpp"
#include "import/xml_parts.hpp"
#include "import/zip_reader.hpp"

namespace kv::import {

namespace {

// Faults of single entries do not stop the loop, so one run reports them all. An .xls file is no
// zip and gets a line here even if the second pass can open it.
void check_entries(const std::filesystem::path& path, std::vector<std::string>& problems) {
  {
    // Opened only to get the system's reason for a failure; the scope closes it before the zip
    // reader starts.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      problems.push_back(fmt::format("cannot open file: {}", std::strerror(errno)));
      return;
    }
  }
  auto zip = ZipReader::open(path);
  if (!zip) {
    problems.push_back(fmt::format("not a valid xlsx (zip) file: {}", zip.error()));
    return;
  }
  for (std::int64_t i = 0; i < zip->entry_count(); ++i) {
    // Every entry is read whatever its name, so a damaged picture is found too, though only XML
    // parts are examined further.
    auto bytes = zip->read(i);
    if (!bytes) {
      problems.push_back(fmt::format("zip entry {}: {}", i, bytes.error()));
      continue;
    }
    std::string name = zip->entry_name(i);
    if (!name.ends_with(".xml") && !name.ends_with(".rels")) continue;
    // Tested before parsing so that the message can name the byte; a part that fails here is not
    // parsed and gives one line, not two.
    if (std::size_t bad = first_invalid_utf8(*bytes); bad != std::string::npos) {
      problems.push_back(fmt::format("{}: not UTF-8 text: invalid UTF-8 at byte {}", name, bad));
      continue;
    }
    pugi::xml_document doc;
    if (auto parsed = parse_part(doc, *bytes, name); !parsed) problems.push_back(parsed.error());
  }
}

}  // namespace

std::vector<std::string> check_workbook_file(const std::filesystem::path& path) {
  std::vector<std::string> problems;
  check_entries(path, problems);
  auto workbook = open_workbook(path);
  // Replaces the list, so anything the first pass found is dropped.
  if (!workbook) return {fmt::format("cannot open workbook: {}", workbook.error())};
  std::set<std::string> seen;
  for (const Sheet& sheet : workbook->sheets) {
    // Counts characters, not bytes: 31 accented letters may take 62 bytes and still pass.
    if (count_chars(sheet.name) > 31) problems.push_back(fmt::format("sheet name longer than 31 characters: {}", sheet.name));
    if (sheet.name.find_first_of("[]:*?/\\") != std::string::npos) {
      problems.push_back(fmt::format("sheet name has a forbidden character: {}", sheet.name));
    }
    // Excel compares sheet names without regard to case.
    if (!seen.insert(to_lower_unicode(sheet.name)).second) problems.push_back(fmt::format("duplicate sheet name: {}", sheet.name));
    const SheetCells& cells = sheet.cells;
    for (const SheetRow& row : cells.stored_rows) {
      for (const RowCell& cell : row.cells) {
        const CellValue& v = cell.value;
        if (v.type != CellValue::Type::String) continue;
        std::string_view text = v.text;
        while (!text.empty()) {
          Utf8Char ch = decode_utf8(text);
          // A length of 0 marks bytes that do not decode; stepping over one byte keeps the loop
          // moving to its end.
          std::size_t len = ch.length == 0 ? 1 : ch.length;
          if (ch.length != 0 && ch.cp != '\n' && is_control_char(ch.cp)) {
            // Positions are turned back into sheet numbers counted from 1: first_row 4 and index 3
            // give R8. The break leaves the character loop, so a cell is reported once however
            // many such characters it holds.
            problems.push_back(fmt::format("{}!R{}C{}: control character in text", sheet.name,
                                           std::uint64_t(cells.first_row) + row.index + 1,
                                           std::uint64_t(cells.first_col) + cell.col + 1));
            break;
          }
          text.remove_prefix(len);
        }
      }
    }
  }
  return problems;
}

}  // namespace kv::import
