/*
 * Writes report blocks as JSON and registers descriptions of the same types. The two are kept
 * apart, so a change to a block's members must be made both in its registration and in its writer.
 */
#include "repo/reports/report_json.hpp"

#include <nlohmann/json.hpp>

#include "base/type_desc.hpp"
namespace kv {

namespace {

// These objects exist for what their constructors do, which runs during static initialization.
const TypeRegistration kReportColKindType{enum_type_of("domain::report::ColKind as ReportColKind", kReportColKindTexts)};
const TypeRegistration kReportColumnType{described_type<ReportColumn>()};
const TypeRegistration kReportTableType{described_type<ReportTable>()};
// One block, by its type; a table's members stand in the block beside `type`.
const TypeRegistration kReportBlockType{union_type("domain::report::Block as ReportBlock", "type",
                                                   {{"heading", {{"text", "string"}}},
                                                    {"text", {{"text", "string"}}},
                                                    {"fields", {{"pairs", "list<(string, string)>"}}},
                                                    {"table", {}, "ReportTable"}})};
const TypeRegistration kReportDocType{described_type<ReportDoc>()};

// The visitor needs an overload for each block type the variant can hold; without one the visit
// does not compile.
struct BlockJson {
  Json operator()(const ReportHeading& b) const { return Json{{"type", "heading"}, {"text", b.text}}; }
  Json operator()(const ReportText& b) const { return Json{{"type", "text"}, {"text", b.text}}; }
  Json operator()(const ReportFields& b) const {
    return Json{{"type", "fields"}, {"pairs", record_detail::encode_value<Plain>(b.pairs)}};
  }
  Json operator()(const ReportTable& t) const {
    Json members = record_json(t);
    Json out{{"type", "table"}};
    // The members are moved out of a local object that is not used again. One named "type" would
    // overwrite the tag.
    for (auto& [key, value] : members.get_ref<Json::object_t&>()) out[key] = std::move(value);
    return out;
  }
};

}  // namespace

Json report_blocks_to_json(const std::vector<ReportBlock>& blocks) {
  // Starting from an explicit array makes an empty list come out as [] and not null.
  Json out = Json::array();
  for (const ReportBlock& block : blocks) out.push_back(std::visit(BlockJson{}, block));
  return out;
}

}  // namespace kv
