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

Json tile_json(const Tile& tile);
Json dashboard_view_json(const DashboardView& view);
Json section_layout_json(const SectionLayout& layout);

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
