#pragma once
// The figures of one project on the cost dashboard at a cut-off, and what is
// derived from them alone: time progress, the manual inputs' counts and
// amounts, the attention points, the key-figure tiles and the narrative.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/decimal.hpp"
#include "base/describe.hpp"

namespace kv::dash {

// One attention point. level: "bad", "warn" or "info".
struct Alert {
  std::string text;
  std::string level;
  std::string window;
};

// One key-figure tile. kind: "money", "ratio", "pct" or "count"; level "warn" or "bad".
struct Tile {
  std::string key;
  std::string label;
  std::string value;
  std::string kind;
  std::optional<std::string> note;
  std::optional<std::string> window;
  std::optional<std::string> level;
};

// Why a source's figures are not on the dashboard: the user's access profile
// does not read it, or the read failed.
enum class Missing { None, NotAvailable, Unreadable };

// "Not available to this profile" or "Could not be read": the value shown in
// place of a missing figure; empty for None.
std::string missing_text(Missing why);

struct ProjectFigures {
  std::int32_t project_id = 0;
  std::int32_t version = 0;
  std::string code;
  std::string name;
  std::string currency;
  std::optional<std::int32_t> latest_ipa_no;
  Decimal original, approved_vos, revised, pending_vos, latest_applied, certified_to_date, paid_to_date, outstanding,
      overdue_amount, retention_held, retention_limit_amount, advance_amount, advance_recovered, value_pct,
      claims_claimed, claims_agreed, av_weighted, anticipated_final;
  std::int64_t eot_claimed_days = 0, eot_granted_days = 0;
  std::optional<Decimal> latest_certified, cpi, time_elapsed_pct;
  std::uint32_t vos_pending = 0, vos_pending_old = 0, ipas_submitted = 0, overdue_certs = 0, sums_over = 0,
                sc_overdue = 0, ew_open = 0, ew_open_high = 0, ew_actions_past_due = 0, concerns_high = 0,
                av_count = 0;
  bool completion_passed = false;
  bool latest_submitted = false;  // the latest application is submitted, not a draft or certified
  std::vector<Alert> alerts;
  std::vector<std::string> remarks;
  std::vector<std::pair<std::int32_t, std::string>> cutoffs;
  Decimal ev_month, ac_month;
  // The variations and the claims register, when they could not be read: the
  // figures from them (approved and pending VOs, the revised and anticipated
  // contract; claims and extensions of time) are not shown as zeros.
  Missing variations = Missing::None, claims = Missing::None;
};

// Exact sums that stay at the left operand when the decimal range is left.
Decimal plus(const Decimal& a, const Decimal& b);
Decimal minus(const Decimal& a, const Decimal& b);
Decimal times(const Decimal& a, const Decimal& b);
// a ÷ b rounded once to `places` places; zero when b is zero.
Decimal divided(const Decimal& a, const Decimal& b, int places);
Decimal round_2dp(const Decimal& value);

// The first ten bytes of a stored date text (when they end a character), else the whole text, as YYYY-MM-DD.
std::optional<std::chrono::sys_days> leading_date(std::string_view text);

// Elapsed share of the contract time (completion extended by the granted days)
// at the cut-off, 0 to 100, one place; none without both dates or when the start is not before the end.
std::optional<Decimal> time_elapsed_percent(std::optional<std::chrono::sys_days> start,
                                            std::optional<std::chrono::sys_days> completion,
                                            std::int64_t eot_days, std::chrono::sys_days cutoff);

using ValueRows = std::vector<std::map<std::string, std::string>>;

// Which rows of one manual input type count at a cut-off: a row dated (by its
// `dated` field) after the cut-off does not; nor does a finished one. A row is
// finished when its `closed_on` date (for a type that has one, when the row
// gives a date) is on or before the cut-off, otherwise when its status is
// `done_status` (for a type that has one). An unreadable date counts as none.
struct InputFilter {
  const char* dated;
  const char* done_status = nullptr;
  const char* closed_on = nullptr;
};
inline constexpr InputFilter kOpenEarlyWarnings{"raised_date", "Closed", "closed_on"};
inline constexpr InputFilter kAnticipatedVariations{"identified_date", "Submitted as VO"};
inline constexpr InputFilter kOpenConcerns{"raised_date", "Resolved"};
inline constexpr InputFilter kDatedRows{"date"};

// The rows that count, in stored order.
ValueRows inputs_at(const ValueRows& rows, std::chrono::sys_days cutoff, const InputFilter& filter);
// estimated × likelihood ÷ 100, two places.
Decimal av_weighted_value(const std::map<std::string, std::string>& row);
Decimal av_weighted_total(const ValueRows& rows);
Decimal anticipated_final_contract(const Decimal& revised, const Decimal& pending, const ValueRows& rows);
// "{date} — {text}" of each "Executive" remark.
std::vector<std::string> executive_remarks(const ValueRows& rows);

// Money in sentences: two places, grouped ("1,234,567.90").
std::string grouped_money(const Decimal& amount);
// One place at most, no trailing zeros ("45", "12.3").
std::string percent_text(const Decimal& value);

// The attention points in rule order, then stably by level (bad, warn, info).
std::vector<Alert> dashboard_alerts(const ProjectFigures& f, const Decimal& cpi_threshold, std::int64_t vo_age);
// Always fifteen tiles; a tile of missing variations shows "—" with
// missing_text as its note.
std::vector<Tile> dashboard_tiles(const ProjectFigures& f, bool single_project);
// Amounts are labelled with the figures' currency, none when it is empty (the
// sum of projects in different currencies).
std::vector<std::string> dashboard_narrative(const ProjectFigures& f, const std::vector<Alert>& alerts);

}  // namespace kv::dash

namespace kv {

template <>
struct Describe<dash::Tile> {
  using T = dash::Tile;
  static constexpr std::string_view path = "repo::dashboard::Tile";
  static constexpr auto fields =
      std::tuple{Field{"key", &T::key},   Field{"label", &T::label},   Field{"value", &T::value},
                 Field{"kind", &T::kind}, Field{"note", &T::note},     Field{"window", &T::window},
                 Field{"level", &T::level}};
};

}  // namespace kv
