#include "repo/issued_figures.hpp"

#include <fmt/format.h>

#include "base/figure_range.hpp"
#include "domain/valuation/terms.hpp"

namespace kv {

namespace {

// What a figure of a record is, by the group that holds it and its key.
enum class Held { Figure, Days };
struct Member {
  Held held;
  FigureKind kind;
};

Member member_of(std::string_view table, std::string_view group, std::string_view key) {
  if (key.ends_with("Days")) return {Held::Days, FigureKind::Amount};
  if (table == "sc_certificates") {
    if (group == "rates") return {Held::Figure, FigureKind::Rate};
    if (group == "terms" && key != "value") return {Held::Figure, FigureKind::Percentage};
    return {Held::Figure, FigureKind::Amount};
  }
  if (group == "terms") return {Held::Figure, FigureKind::Percentage};
  return {Held::Figure, FigureKind::Amount};
}

// A certificate's amounts are worked out from stored figures (its lines from
// every item's quantity at its rate and the terms' percentages), so they may
// pass the range of a stored amount; they are held to the range of what the
// application works out, so that sums over every certificate of a project
// stay inside the decimal's range.
constexpr std::string_view kMaxWorkedOut = "100000000000000000000000000";  // 10^26
constexpr std::string_view kMaxWorkedOutText = "100,000,000,000,000,000,000,000,000";

CommandError damaged(std::string_view label) { return CommandError::invalid(fmt::format("{} is damaged.", label)); }

Result<void> check_member(std::string_view table, std::string_view group, std::string_view key, const Json& value) {
  const std::string label = group.empty() ? fmt::format("Issued {}", key) : fmt::format("Issued {} {}", group, key);
  if (!value.is_string()) return fail(damaged(label));
  const auto read = parse_decimal(value.get_ref<const std::string&>());
  if (!read) return fail(damaged(label));
  const Member m = member_of(table, group, key);
  if (m.held == Held::Days) {
    if (*read < Decimal(0) || *read > Decimal(kMaxDays) || *read != read->round_dp(0)) {
      return fail(CommandError::invalid(fmt::format("{} must be between 0 and {} days.", label, kMaxDays)));
    }
    return ok();
  }
  if (m.kind != FigureKind::Amount) return check_figure(*read, m.kind, label);
  static const Decimal largest = *parse_decimal(kMaxWorkedOut);
  if (*read > largest || *read < -largest) {
    return fail(CommandError::invalid(fmt::format("{} beyond ±{} is too large to compute.", label, kMaxWorkedOutText)));
  }
  return ok();
}

}  // namespace

Result<void> check_issued_record(std::string_view table, std::string_view text) {
  if (!holds_issued_record(table, "issued")) return ok();
  const Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return fail(damaged("The issued record"));
  for (const auto& [group, members] : value.items()) {
    if (!members.is_object()) {
      KV_CHECK(check_member(table, "", group, members));
      continue;
    }
    for (const auto& [key, figure] : members.items()) KV_CHECK(check_member(table, group, key, figure));
  }
  return ok();
}

}  // namespace kv
