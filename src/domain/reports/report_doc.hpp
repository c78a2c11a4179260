#pragma once
// The neutral report document every report is built as: a short header and
// blocks of headings, paragraphs, label/value lists and tables. It carries raw
// values only (plain decimal texts, "YYYY-MM-DD" dates); grouping, the percent
// sign, bold rows and alignment are chosen by whoever shows it, from the column
// kinds and the strong-row list.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/describe.hpp"

namespace kv {

// In the order of the values; written in lower case.
enum class ReportColKind { Text, Money, Number, Pct, Date };

struct ReportColumn {
  std::string label;
  ReportColKind kind = ReportColKind::Text;
};

using ReportRow = std::vector<std::string>;

struct ReportTable {
  std::vector<ReportColumn> columns;
  std::vector<ReportRow> rows;          // one text per column
  std::vector<std::int32_t> strong;     // indexes of bold rows, in the order added
  std::optional<ReportRow> total;       // shown under the table, bold
};

struct ReportHeading {
  std::string text;
};
struct ReportText {
  std::string text;
};
struct ReportFields {
  std::vector<std::pair<std::string, std::string>> pairs;  // (label, value)
};

using ReportBlock = std::variant<ReportHeading, ReportText, ReportFields, ReportTable>;

struct ReportDoc {
  std::string key;
  std::string title;
  std::string subtitle;
  std::string project;   // code — name
  std::string currency;
  std::string date;      // YYYY-MM-DD
  std::string lang = "en";
  bool landscape = false;
  std::vector<ReportBlock> blocks;
};

// A column list as builders hold it: (label, kind) pairs.
using ReportColumnSpec = std::vector<std::pair<std::string_view, ReportColKind>>;

// The columns given, these rows, no strong rows, no total row.
ReportTable make_table(const ReportColumnSpec& columns, std::vector<ReportRow> rows);

// As make_table, plus, when there is at least one row, the total row: "Total"
// first, under every other money column the sum of its cells (each read as
// parse_decimal_or_zero does, so unreadable text counts 0) with exactly two
// decimals, rounded half away from zero, and the empty text elsewhere.
ReportTable make_table_with_total(const ReportColumnSpec& columns, std::vector<ReportRow> rows);
// The same total row added to a table already made; unchanged without rows.
ReportTable with_total_row(ReportTable table);

// The number text of reports: a plain decimal (optional "-", digits, at most
// one ".") with "," between groups of three integer digits, leading zeros
// dropped; with `two_decimals` the fraction padded or cut (never rounded) to
// two digits. A zero loses its minus sign. Anything else, the empty text and a
// lone "-" come back exactly as given; blanks round a number are dropped.
std::string group_thousands(std::string_view text, bool two_decimals);

inline constexpr EnumTexts<ReportColKind, 5> kReportColKindTexts{"ReportColKind",
                                                                 {{{ReportColKind::Text, "text"},
                                                                   {ReportColKind::Money, "money"},
                                                                   {ReportColKind::Number, "number"},
                                                                   {ReportColKind::Pct, "pct"},
                                                                   {ReportColKind::Date, "date"}}}};

// Blocks as the report documents write theirs, a tagged union by `type` (its
// writing is repo/reports/report_json.hpp's).
struct ReportBlocksJson {
  static constexpr bool whole = true;
  static constexpr std::string_view notation = "list<ReportBlock>";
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
