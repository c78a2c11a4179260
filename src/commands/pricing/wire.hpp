#pragma once
// The rate analyses, the tender and the productivity library on the command
// interface, each record described once (repo/record.hpp).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/command.hpp"
#include "base/decimal.hpp"
#include "base/json.hpp"
#include "commands/pricing/pricing.hpp"
#include "repo/pricing/rate_analyses.hpp"
#include "repo/pricing/tenders.hpp"
#include "repo/record.hpp"

namespace kv::pricing {

// A library entry as received; its output is a number text.
struct ProductivityInput {
  std::optional<std::int32_t> id;
  std::string activity;
  std::string unit;
  std::string resource;
  std::string output;
  std::string per;
  std::string notes;
};

}  // namespace kv::pricing

namespace kv {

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
  static constexpr auto other_members = std::tuple{&R::own, &R::figures};
};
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
template <>
struct Describe<pricing::ProductivityInput> {
  using R = pricing::ProductivityInput;
  static constexpr std::string_view path = "repo::pricing::Productivity";
  static constexpr auto fields = std::tuple{Field{"id", &R::id, {.optional = true}},
                                            Field{"activity", &R::activity},
                                            Field{"unit", &R::unit, {.label = "Unit / per"}},
                                            Field{"resource", &R::resource, {.label = "Resource / crew"}},
                                            Field{"output", &R::output},
                                            Field{"per", &R::per},
                                            Field{"notes", &R::notes}};
};

}  // namespace kv
