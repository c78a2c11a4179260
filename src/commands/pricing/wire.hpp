#pragma once
// The JSON forms of rate analyses, the tender and the productivity library.
#include <string_view>

#include "base/command.hpp"
#include "base/json.hpp"
#include "commands/pricing/pricing.hpp"

namespace kv::pricing {

Json analysis_line_json(const AnalysisLineRow& line);
Json analysis_row_json(const AnalysisRow& row);
Json analysis_detail_json(const AnalysisDetail& detail);
Json tender_view_json(const TenderView& view);
Json productivity_json(const ProductivityRow& row);

// Record arguments; a bad field is the dispatcher's argument refusal.
AnalysisLineInput decode_analysis_line(const Args& args, std::string_view key);
ProductivityRow decode_productivity(const Args& args, std::string_view key, std::string* output_text);

}  // namespace kv::pricing
