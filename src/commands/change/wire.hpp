#pragma once
// The JSON forms of the change-management records: variations and their
// lines, instructions, sums and milestones, and the decoders of the records
// that commands receive (a malformed record throws ArgumentError).
#include <string_view>

#include "base/command.hpp"
#include "base/json.hpp"
#include "domain/change/variation_records.hpp"
#include "repo/change/milestones.hpp"
#include "repo/change/ps_sums.hpp"

namespace kv::change {

// Keys in the order id, ref, title, reason, date, status, integration, billId,
// approvedDate, amount, lines, ageDays, integrated (absent values as null).
Json variation_row_json(const VariationRow& row);
Json vo_line_json(const VoLineRow& line);
// {"row", "lines"}.
Json variation_detail_json(const VariationDetail& detail);

// The header as received, keys id, ref, title, reason, date, integration, billId.
VariationHeader decode_variation_header(const Args& args, std::string_view key);
Json variation_header_json(const VariationHeader& header);
// A line as received; itemRef, originalRate and amount are not read.
VoLineRow decode_vo_line(const Args& args, std::string_view key);

Json sum_row_json(const SumRow& row);
Instruction decode_instruction(const Args& args, std::string_view key);
// Keys id, itemId, ref, date, description, amount, qty (as received).
Json instruction_json(const Instruction& instruction);

Milestone decode_milestone(const Args& args, std::string_view key);
Json milestone_json(const Milestone& milestone);

}  // namespace kv::change
