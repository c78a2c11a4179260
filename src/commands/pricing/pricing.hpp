#pragma once
// The services of rate analyses and the tender that other families call
// (reports, the demo projects, adoption); their callers' entries declare the
// windows they read.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "auth/session.hpp"
#include "base/command.hpp"
#include "repo/boq/figure_cache.hpp"
#include "repo/db.hpp"
#include "base/result.hpp"
#include "domain/pricing/records.hpp"
#include "repo/record.hpp"

namespace kv::pricing {

// One analysis of the list: its header and the rate it builds up (2 places).
struct AnalysisRow {
  AnalysisHeader header;
  Decimal rate;
};

struct AnalysisDetail {
  AnalysisRow row;
  std::string notes;
  std::vector<AnalysisLineRow> lines;
  AnalysisTotals totals;
};

// The project's live analyses costed.
Result<std::vector<AnalysisRow>> list_rate_analysis_rows(Call& call, std::int32_t project_id);
Result<std::vector<AnalysisRow>> list_rate_analysis_rows(Connection& conn, const Session& session,
                                                         std::int32_t project_id);
// "Rate analysis not found.", else the analysis in full.
Result<AnalysisDetail> load_rate_analysis_detail(Call& call, std::int32_t analysis_id);

// The typed line of a form, before its numbers are read.
struct AnalysisLineInput {
  std::optional<std::int32_t> id;
  std::string kind;
  std::string description;
  std::string unit;
  std::string qty;
  std::string rate;
  std::optional<std::string> productivity;
  std::optional<std::string> waste_pct;
};

// new_rate_analysis and save_rate_analysis_line after the session gate.
Result<std::int32_t> create_rate_analysis(Call& call, std::int32_t project_id, std::int32_t version,
                                          std::int32_t item_id, std::optional<std::int32_t> copy_from);
Result<std::int32_t> save_analysis_line(Call& call, std::int32_t analysis_id, std::int32_t version,
                                        const AnalysisLineInput& line);

// The cascade over the live bills (its callers read `tender` and `boq`).
Result<TenderView> load_tender_view(Call& call, std::int32_t project_id);
// The same for a caller holding its own connection and session (a report
// job); `cache` may be null.
Result<TenderView> load_tender_view(Connection& conn, const Session& session, std::int32_t project_id,
                                    boq::BoqFigureCache* cache);

}  // namespace kv::pricing

namespace kv {

// Sent back, a line may leave out its id (a new line) and the figures the detail works out.
template <>
struct Describe<pricing::AnalysisLineInput> {
  using R = pricing::AnalysisLineInput;
  static constexpr std::string_view path = "repo::pricing::AnalysisLine";
  static constexpr auto fields =
      std::tuple{Field{"id", &R::id, {.optional = true}},
                 Field{"kind", &R::kind},
                 Field{"description", &R::description, {.label = "Resource"}},
                 Field{"unit", &R::unit},
                 Field{"qty", &R::qty},
                 Field{"rate", &R::rate},
                 Field{"productivity", &R::productivity, {.optional = true}},
                 Field{"wastePct", &R::waste_pct, {.optional = true}},
                 Skipped<std::optional<std::string>>{"perUnit", {.optional = true, .doc = " Read-only.", .notation = "string"}},
                 Skipped<std::optional<std::string>>{"cost", {.optional = true, .notation = "string"}}};
};
template <>
struct Describe<pricing::AnalysisRow> {
  using R = pricing::AnalysisRow;
  static constexpr std::string_view path = "repo::pricing::AnalysisRow";
  static constexpr auto fields = std::tuple{
      Computed{"id", +[](const R& r) { return r.header.id; }},
      Computed{"itemId", +[](const R& r) { return r.header.item_id; }},
      Computed{"itemRef", +[](const R& r) { return r.header.item_ref; }},
      Computed{"itemDescription", +[](const R& r) { return r.header.item_description; }},
      Computed{"unit", +[](const R& r) { return r.header.unit; }},
      Computed{"version", +[](const R& r) { return r.header.version; }},
      Computed{"title", +[](const R& r) { return r.header.title; }},
      Field{"rate", &R::rate, {}, AsText<decimal_text_2dp>{}},
      Computed{"boqRate", +[](const R& r) { return r.header.boq_rate_s; }, {}, AsText<scaled_text_from_s>{}},
      Computed{"adoptedAt", +[](const R& r) { return r.header.adopted_at; }}};
  static constexpr auto other_members = std::tuple{&R::header};
};
template <>
struct Describe<pricing::AnalysisDetail> {
  using R = pricing::AnalysisDetail;
  using Money = AsText<decimal_text_2dp>;
  static constexpr std::string_view path = "repo::pricing::AnalysisDetail";
  static constexpr auto fields = std::tuple{
      Field{"row", &R::row},
      Computed{"markupPct", +[](const R& d) { return d.row.header.markup_pct_s; }, {}, AsText<scaled_text_from_s>{}},
      Field{"notes", &R::notes},
      Field{"lines", &R::lines},
      Computed{"labour", +[](const R& d) { return d.totals.labour; }, {}, Money{}},
      Computed{"plant", +[](const R& d) { return d.totals.plant; }, {}, Money{}},
      Computed{"material", +[](const R& d) { return d.totals.material; }, {}, Money{}},
      Computed{"subcontract", +[](const R& d) { return d.totals.subcontract; }, {}, Money{}},
      Computed{"direct", +[](const R& d) { return d.totals.direct; }, {}, Money{}},
      Computed{"markup", +[](const R& d) { return d.totals.markup; }, {}, Money{}},
      Computed{"rate", +[](const R& d) { return d.totals.rate; }, {}, Money{}}};
  static constexpr auto other_members = std::tuple{&R::totals};
};

}  // namespace kv
