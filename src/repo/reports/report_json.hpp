#pragma once
// The wire form of report documents: members in their declared order, every
// text present (no value is the empty text), a table's four members always
// written and `total` null when there is none.
#include "base/json.hpp"
#include "domain/reports/report_doc.hpp"
#include "repo/record.hpp"

namespace kv {

// The array of blocks: {type:"heading"|"text", text}, {type:"fields", pairs:[[label, value]]},
// {type:"table", columns:[{label, kind}], rows, strong, total}. Shared with every
// object that carries blocks of its own.
Json report_blocks_to_json(const std::vector<ReportBlock>& blocks);

// Blocks as the report documents write theirs (a tagged union by `type`).
template <>
struct CodecOps<ReportBlocksJson> : ReportBlocksJson {
  static Json encode(const std::vector<ReportBlock>& blocks) { return report_blocks_to_json(blocks); }
};

}  // namespace kv
