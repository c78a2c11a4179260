#pragma once
// The cost dashboard as it crosses the command interface, its section
// catalogue, the user's section layout, and the number texts of its tables.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/decimal.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "domain/dashboard/figures.hpp"
#include "domain/reports/report_doc.hpp"
#include "repo/db.hpp"
#include "repo/record.hpp"
#include "repo/reports/report_json.hpp"

namespace kv::dash {

// One attention point of the view. level: "info", "warn" or "bad".
struct AlertView {
  std::string level;
  std::string text;
  std::string window;
  std::int32_t project_id = 0;
};

struct DashSection {
  std::string key;
  std::string title;
  std::optional<std::string> window;  // the "Open ›" window
  std::optional<std::string> edit;    // the "Edit ›" input type
  std::vector<ReportBlock> blocks;
};

struct DashboardView {
  std::vector<std::int32_t> project_ids;
  std::string title;
  std::string cutoff;  // YYYY-MM-DD
  std::string currency;
  bool mixed_currency = false;
  std::vector<Tile> tiles;
  std::vector<std::string> narrative;
  std::vector<std::string> remarks;
  std::vector<AlertView> alerts;
  std::vector<DashSection> sections;
  std::vector<std::pair<std::int32_t, std::string>> cutoffs;   // (IPC no, cut-off)
  std::vector<std::pair<std::int32_t, std::int32_t>> versions;  // (project id, version)
};

// The user's visible sections, first shown first.
struct SectionLayout {
  std::vector<std::string> visible;
};


// The twenty section keys with their titles, in their standard order.
const std::vector<std::pair<std::string_view, std::string_view>>& section_catalogue();
// The catalogue title of the key; the key itself when it is none of the twenty.
std::string section_title(std::string_view key);
bool is_section_key(std::string_view key);

// The stored layout of the user ("dashboard.sections"); the twenty keys in
// order when none is stored or the stored text is not a layout.
Result<SectionLayout> load_section_layout(Connection& conn, std::int32_t user_id);
// Stores the layout; invalid "Unknown section." for a key outside the twenty.
Result<void> save_section_layout(Connection& conn, std::int32_t user_id, const SectionLayout& layout);

// Money: two decimals, half away from zero, no grouping, "0.00" for anything rounding to zero.
std::string money_text(const Decimal& amount);
// The exact value without trailing zeros ("45.5", "100", "0").
std::string trimmed_text(const Decimal& value);

}  // namespace kv::dash

namespace kv {

template <>
struct Describe<dash::AlertView> {
  using T = dash::AlertView;
  static constexpr std::string_view path = "repo::dashboard::AlertView";
  static constexpr auto fields = std::tuple{Field{"level", &T::level}, Field{"text", &T::text},
                                            Field{"window", &T::window}, Field{"projectId", &T::project_id}};
};
template <>
struct Describe<dash::DashSection> {
  using T = dash::DashSection;
  static constexpr std::string_view path = "repo::dashboard::DashSection";
  static constexpr auto fields =
      std::tuple{Field{"key", &T::key}, Field{"title", &T::title}, Field{"window", &T::window},
                 Field{"edit", &T::edit}, Field{"blocks", &T::blocks, {}, ReportBlocksJson{}}};
};
template <>
struct Describe<dash::DashboardView> {
  using T = dash::DashboardView;
  static constexpr std::string_view path = "repo::dashboard::DashboardView";
  static constexpr auto fields = std::tuple{
      Field{"projectIds", &T::project_ids},
      Field{"title", &T::title},
      Field{"cutoff", &T::cutoff},
      Field{"currency", &T::currency},
      Field{"mixedCurrency", &T::mixed_currency},
      Field{"tiles", &T::tiles},
      Field{"narrative", &T::narrative},
      Field{"remarks", &T::remarks},
      Field{"alerts", &T::alerts},
      Field{"sections", &T::sections},
      Field{"cutoffs", &T::cutoffs, {.doc = " IPC cut-offs to choose from (single project)."}},
      Field{"versions", &T::versions, {.doc = " Per-project versions (for refreshing when data changes)."}}};
};
template <>
struct Describe<dash::SectionLayout> {
  static constexpr std::string_view path = "repo::dashboard::SectionLayout";
  static constexpr auto fields =
      std::tuple{Field{"visible", &dash::SectionLayout::visible, {.doc = " Visible sections in order."}}};
};

}  // namespace kv
