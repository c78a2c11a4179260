#pragma once
// The wire form of report documents: members in their declared order, every
// text present (no value is the empty text), a table's four members always
// written and `total` null when there is none.
#include "base/json.hpp"
#include "domain/reports/report_doc.hpp"

namespace kv {

// {key, title, subtitle, project, currency, date, lang, landscape, blocks}.
Json report_doc_to_json(const ReportDoc& doc);

// The array of blocks: {type:"heading"|"text", text}, {type:"fields", pairs:[[label, value]]},
// {type:"table", columns:[{label, kind}], rows, strong, total}. Shared with every
// object that carries blocks of its own.
Json report_blocks_to_json(const std::vector<ReportBlock>& blocks);

}  // namespace kv
