/*
 * Holds plain rows of scaled integers and text, and the Describe tables that turn them into named
 * output fields. A stored line goes through cost_input to become decimals for the costing
 * functions, and its Describe table calls those functions again whenever the derived figures are
 * read, so no row stores them. The tender types nest settings, own percentages and computed
 * figures, and their tables flatten that nesting into one level of keys. Percentages leave as text
 * made from the scaled integer, while money leaves as text with two decimals.
 */
#pragma once
// The stored forms of rate analyses, their lines, the tender percentages and
// the productivity library, as the repository reads and writes them.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal.hpp"
#include "base/describe.hpp"
#include "domain/pricing/costing.hpp"

namespace kv::pricing {

// One line as stored (scaled integers); id 0 for a line not saved yet.
struct AnalysisLineRow {
  // Zero stands for "not saved" here, whereas ProductivityRow uses an empty optional for its id,
  // so a test for a new row differs between the two.
  std::int32_t id = 0;
  std::string kind;
  std::string description;
  std::string unit;
  std::int64_t qty_s = 0;
  std::int64_t rate_s = 0;
  std::optional<std::int64_t> productivity_s;
  std::optional<std::int64_t> waste_pct_s;
};

// Turns the scaled integers into Decimals for the costing functions. A missing productivity or
// waste percentage stays missing instead of becoming zero, so the costing can tell "not given"
// from a given 0. Both computed fields of the line's Describe table go through here, so they work
// from the same input.
inline LineCostInput cost_input(const AnalysisLineRow& line) {
  LineCostInput in{line.kind, Decimal::from_s(line.qty_s), Decimal::from_s(line.rate_s), std::nullopt, std::nullopt};
  if (line.productivity_s) in.productivity = Decimal::from_s(*line.productivity_s);
  if (line.waste_pct_s) in.waste_pct = Decimal::from_s(*line.waste_pct_s);
  return in;
}

// An analysis with the item it prices, as the list reads it.
struct AnalysisHeader {
  std::int32_t id = 0;
  std::int32_t item_id = 0;
  std::string item_ref;
  std::string item_description;
  std::string unit;
  std::int32_t version = 0;
  std::string title;
  std::int64_t markup_pct_s = 0;
  std::int64_t boq_rate_s = 0;
  std::optional<std::string> adopted_at;
};

// The tender-wide percentages and notes (zeros and "" without a row).
struct TenderSettings {
  std::int64_t overheads_pct_s = 0;
  std::int64_t risk_pct_s = 0;
  std::int64_t profit_pct_s = 0;
  std::string notes;
};

// A bill's own percentages (overheads, risk, profit); none uses the tender's.
using BillMarkup = std::array<std::optional<std::int64_t>, 3>;

// One row of the tender: no bill id for the Total row; `own` holds the bill's
// own percentages (none where it uses the tender's).
struct TenderBill {
  std::optional<std::int32_t> bill_id;
  std::string label;
  // Positions carry the meaning: 0 is overheads, 1 is risk, 2 is profit. All three have the same
  // type, so a changed order would compile and put percentages under the wrong keys in the
  // Describe table below.
  BillMarkup own;
  TenderFigures figures;
};

// The total has the same type as a bill but sits apart from the list, so code that walks the bills
// does not count it a second time.
struct TenderView {
  TenderSettings settings;
  std::vector<TenderBill> bills;
  TenderBill total;
};

struct ProductivityRow {
  std::optional<std::int32_t> id;
  std::string activity;
  std::string unit;
  std::string resource;
  std::int64_t output_s = 0;
  std::string per;
  std::string notes;
};

}  // namespace kv::pricing

namespace kv {

// Flattens a bill's own percentages and its figures into one level of keys. A key ending in Pct
// for overheads, risk or profit reads the bill's own percentage, which has no value when the bill
// uses the tender's; the key without Pct reads the amount from the figures. Margin and factor use
// the general decimal text, not the two-decimal money form, so they are not cut to money
// precision.
template <>
struct Describe<pricing::TenderBill> {
  using R = pricing::TenderBill;
  using Money = AsText<decimal_text_2dp>;
  using Pct = AsText<scaled_text_from_s>;
  static constexpr std::string_view path = "repo::pricing::TenderBill";
  static constexpr auto fields = std::tuple{
      Field{"billId", &R::bill_id},
      Field{"label", &R::label},
      Computed{"direct", +[](const R& b) { return b.figures.direct; }, {}, Money{}},
      Computed{"overheadsPct", +[](const R& b) { return b.own[0]; }, {}, Pct{}},
      Computed{"riskPct", +[](const R& b) { return b.own[1]; }, {}, Pct{}},
      Computed{"profitPct", +[](const R& b) { return b.own[2]; }, {}, Pct{}},
      Computed{"overheads", +[](const R& b) { return b.figures.overheads; }, {}, Money{}},
      Computed{"risk", +[](const R& b) { return b.figures.risk; }, {}, Money{}},
      Computed{"profit", +[](const R& b) { return b.figures.profit; }, {}, Money{}},
      Computed{"total", +[](const R& b) { return b.figures.total; }, {}, Money{}},
      Computed{"marginPct", +[](const R& b) { return b.figures.margin_pct; }, {}, AsText<decimal_text>{}},
      Computed{"factor", +[](const R& b) { return b.figures.factor; }, {}, AsText<decimal_text>{}}};
  // These members have no Field of their own because the computed entries above read their
  // contents. A value added to either type needs its own entry above to reach the output.
  static constexpr auto other_members = std::tuple{&R::own, &R::figures};
};

// Lifts the tender's settings to the top level beside the bills and the total. The keys
// overheadsPct, riskPct and profitPct occur here and inside a bill with different meanings: here
// they are the tender-wide values, which are always present, and in a bill they are that bill's
// own, which may be missing.
template <>
struct Describe<pricing::TenderView> {
  using R = pricing::TenderView;
  using Pct = AsText<scaled_text_from_s>;
  static constexpr std::string_view path = "repo::pricing::TenderView";
  static constexpr auto fields =
      std::tuple{Computed{"overheadsPct", +[](const R& v) { return v.settings.overheads_pct_s; }, {}, Pct{}},
                 Computed{"riskPct", +[](const R& v) { return v.settings.risk_pct_s; }, {}, Pct{}},
                 Computed{"profitPct", +[](const R& v) { return v.settings.profit_pct_s; }, {}, Pct{}},
                 Computed{"notes", +[](const R& v) { return v.settings.notes; }},
                 Field{"bills", &R::bills},
                 Field{"total", &R::total}};
  static constexpr auto other_members = std::tuple{&R::settings};
};

// Lines were costed when the analysis was: their figures cannot fail here.
template <>
struct Describe<pricing::AnalysisLineRow> {
  using R = pricing::AnalysisLineRow;
  static constexpr std::string_view path = "repo::pricing::AnalysisLine";
  // Stored numbers are written as text from their scaled form, and the last two entries are worked
  // out from the line at each read. The id is a plain integer in the struct, so its optional mark
  // and its notation are given by hand; productivity and waste are true optionals.
  static constexpr auto fields = std::tuple{
      Field{"id", &R::id, {.optional = true, .notation = "i32?"}},
      Field{"kind", &R::kind},
      Field{"description", &R::description},
      Field{"unit", &R::unit},
      Field{"qty", &R::qty_s, {}, AsText<scaled_text_from_s>{}},
      Field{"rate", &R::rate_s, {}, AsText<scaled_text_from_s>{}},
      Field{"productivity", &R::productivity_s, {.optional = true}, AsText<scaled_text_from_s>{}},
      Field{"wastePct", &R::waste_pct_s, {.optional = true}, AsText<scaled_text_from_s>{}},
      Computed{"perUnit",
               +[](const R& l) {
                 // The costing returns a result that may hold an error; a field has no way to pass
                 // one on here, so a default Decimal takes its place. The per-unit figure keeps
                 // the general decimal text, while the cost below is written with two decimals.
                 return decimal_text(pricing::analysis_line_per_unit(pricing::cost_input(l)).value_or(Decimal()));
               },
               {.optional = true}},
      Computed{"cost",
               +[](const R& l) {
                 return decimal_text_2dp(pricing::analysis_line_cost(pricing::cost_input(l)).value_or(Decimal()));
               },
               {.optional = true}}};
};

// The output figure is the one scaled number of the row and is written as decimal text; the rest
// goes out as it is held. The id may be absent, as for a row that has none yet.
template <>
struct Describe<pricing::ProductivityRow> {
  using R = pricing::ProductivityRow;
  static constexpr std::string_view path = "repo::pricing::Productivity";
  static constexpr auto fields = std::tuple{Field{"id", &R::id, {.optional = true}},
                                            Field{"activity", &R::activity},
                                            Field{"unit", &R::unit},
                                            Field{"resource", &R::resource},
                                            Field{"output", &R::output_s, {}, AsText<scaled_text_from_s>{}},
                                            Field{"per", &R::per},
                                            Field{"notes", &R::notes}};
};

}  // namespace kv
