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

inline constexpr EnumTexts<ReportColKind, 5> kReportColKindTexts{"ReportColKind",
                                                                 {{{ReportColKind::Text, "text"},
                                                                   {ReportColKind::Money, "money"},
                                                                   {ReportColKind::Number, "number"},
                                                                   {ReportColKind::Pct, "pct"},
                                                                   {ReportColKind::Date, "date"}}}};

// Blocks as the report documents write theirs (a tagged union by `type`).
struct ReportBlocksJson {
  static constexpr bool whole = true;
  static constexpr std::string_view notation = "list<ReportBlock>";
  static Json encode(const std::vector<ReportBlock>& blocks) { return report_blocks_to_json(blocks); }
};

template <>
struct Describe<ReportColumn> {
  static constexpr std::string_view path = "domain::report::Column as ReportColumn";
  static constexpr auto fields = std::tuple{Field{"label", &ReportColumn::label},
                                            Field{"kind", &ReportColumn::kind, {}, AsEnum<kReportColKindTexts>{}}};
};
template <>
struct Describe<ReportTable> {
  using T = ReportTable;
  static constexpr std::string_view path = "domain::report::Table as ReportTable";
  static constexpr auto fields = std::tuple{Field{"columns", &T::columns}, Field{"rows", &T::rows},
                                            Field{"strong", &T::strong}, Field{"total", &T::total}};
};
// {key, title, subtitle, project, currency, date, lang, landscape, blocks}.
template <>
struct Describe<ReportDoc> {
  using T = ReportDoc;
  static constexpr std::string_view path = "domain::report::ReportDoc";
  static constexpr auto fields =
      std::tuple{Field{"key", &T::key},           Field{"title", &T::title},    Field{"subtitle", &T::subtitle},
                 Field{"project", &T::project},   Field{"currency", &T::currency}, Field{"date", &T::date},
                 Field{"lang", &T::lang},         Field{"landscape", &T::landscape},
                 Field{"blocks", &T::blocks, {}, ReportBlocksJson{}}};
};

}  // namespace kv
