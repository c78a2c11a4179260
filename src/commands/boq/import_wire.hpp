#pragma once
// The wire form of import rows and previews: the writer of ImportPreview
// (billNo null when absent, items as a number) and the readers of the rows,
// bills, findings and preview that the screen sends back. A reader accepts an
// object with the listed keys (unknown keys ignored) or an array of the values
// in key order, and throws ArgumentError naming what was wrong.
#include <string_view>
#include <vector>

#include "domain/boq/import.hpp"
#include "base/json.hpp"
#include "base/command.hpp"

namespace kv::boq {

Json import_row_json(const ImportRow& row);
Json import_finding_json(const ImportFinding& finding);
Json import_preview_json(const ImportPreview& preview);

// Each reads the JSON value of the argument `arg`.
std::vector<ImportRow> read_import_rows(const Json& value, std::string_view arg);
std::vector<ImportBill> read_import_bills(const Json& value, std::string_view arg);
std::vector<ImportFinding> read_import_findings(const Json& value, std::string_view arg);
ImportPreview read_import_preview(const Json& value, std::string_view arg);

}  // namespace kv::boq
