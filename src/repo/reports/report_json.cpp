#include "repo/reports/report_json.hpp"

#include <nlohmann/json.hpp>

#include "base/type_desc.hpp"
namespace kv {

namespace {

const TypeRegistration kReportColKindType{
    enum_type("domain::report::ColKind as ReportColKind", {"text", "money", "number", "pct", "date"})};
const TypeRegistration kReportColumnType{
    record_type("domain::report::Column as ReportColumn", {{"label", "string"}, {"kind", "ReportColKind"}})};
const TypeRegistration kReportTableType{
    record_type("domain::report::Table as ReportTable", {{"columns", "list<ReportColumn>"},
                                                         {"rows", "list<list<string>>"},
                                                         {"strong", "list<i32>"},
                                                         {"total", "list<string>?"}})};
// One block, by its type; a table's members stand in the block beside `type`.
const TypeRegistration kReportBlockType{union_type("domain::report::Block as ReportBlock", "type",
                                                   {{"heading", {{"text", "string"}}},
                                                    {"text", {{"text", "string"}}},
                                                    {"fields", {{"pairs", "list<(string, string)>"}}},
                                                    {"table", {}, "ReportTable"}})};
const TypeRegistration kReportDocType{record_type("domain::report::ReportDoc", {{"key", "string"},
                                                                                {"title", "string"},
                                                                                {"subtitle", "string"},
                                                                                {"project", "string"},
                                                                                {"currency", "string"},
                                                                                {"date", "string"},
                                                                                {"lang", "string"},
                                                                                {"landscape", "bool"},
                                                                                {"blocks", "list<ReportBlock>"}})};
Json row_json(const ReportRow& row) {
  Json out = Json::array();
  for (const std::string& cell : row) out.push_back(cell);
  return out;
}

struct BlockJson {
  Json operator()(const ReportHeading& b) const { return Json{{"type", "heading"}, {"text", b.text}}; }
  Json operator()(const ReportText& b) const { return Json{{"type", "text"}, {"text", b.text}}; }
  Json operator()(const ReportFields& b) const {
    Json pairs = Json::array();
    for (const auto& [label, value] : b.pairs) pairs.push_back(Json::array({label, value}));
    return Json{{"type", "fields"}, {"pairs", std::move(pairs)}};
  }
  Json operator()(const ReportTable& t) const {
    Json columns = Json::array();
    for (const ReportColumn& c : t.columns) {
      columns.push_back(Json{{"label", c.label}, {"kind", report_col_kind_text(c.kind)}});
    }
    Json rows = Json::array();
    for (const ReportRow& row : t.rows) rows.push_back(row_json(row));
    Json strong = Json::array();
    for (std::int32_t i : t.strong) strong.push_back(i);
    return Json{{"type", "table"},
                {"columns", std::move(columns)},
                {"rows", std::move(rows)},
                {"strong", std::move(strong)},
                {"total", t.total ? row_json(*t.total) : Json(nullptr)}};
  }
};

}  // namespace

Json report_blocks_to_json(const std::vector<ReportBlock>& blocks) {
  Json out = Json::array();
  for (const ReportBlock& block : blocks) out.push_back(std::visit(BlockJson{}, block));
  return out;
}

Json report_doc_to_json(const ReportDoc& doc) {
  return Json{{"key", doc.key},           {"title", doc.title},     {"subtitle", doc.subtitle},
              {"project", doc.project},   {"currency", doc.currency}, {"date", doc.date},
              {"lang", doc.lang},         {"landscape", doc.landscape},
              {"blocks", report_blocks_to_json(doc.blocks)}};
}

}  // namespace kv
