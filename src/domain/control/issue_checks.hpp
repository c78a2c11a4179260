#pragma once
// The checks of the issue refresh: each turns one source's records into the
// findings it raises, in the source's order. Pure: the sources are read (and
// their refusals judged) by the caller.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/decimal.hpp"
#include "base/describe.hpp"
#include "base/result.hpp"
#include "domain/change/variation_records.hpp"
#include "domain/registers/notices.hpp"
#include "domain/registers/register_rows.hpp"

namespace kv::control {

// A project's four thresholds as the native code uses them.
struct Thresholds {
  Decimal cpi = *Decimal::from_parts(95, 2);
  Decimal spi = *Decimal::from_parts(90, 2);
  std::int64_t vo_age = 60;
  std::int64_t notice_days = 28;
};

// Checks the four values typed into the thresholds form, in this order: CPI
// and SPI as numbers ("CPI must be a number."), both above 0 and at most 2,
// the VO age at least 1 and the notice period not negative.
Result<Thresholds> check_thresholds(std::string_view cpi, std::string_view spi, std::int64_t vo_age,
                                    std::int64_t notice_days);

// A threshold as the titles and the window show it: 0.90 -> "0.9", 1.00 -> "1".
std::string threshold_text(const Decimal& value);

// One finding of one check, before it is stored.
struct RaisedIssue {
  std::string key;
  std::string kind;
  std::string level;  // "warn" or "bad"
  std::string title;
  std::string detail;
};

// The earned-value indices of the view's month; a text reading as 0 means no figure.
struct EvIndices {
  std::string cpi;
  std::string spi;
  std::optional<std::string> at_month;
};

struct SumCheck {
  std::int32_t item_id = 0;
  std::string ref;
  std::string description;
  std::string kind;  // "ps" or "pc"
  std::string allowance;
  std::string instructed;
  bool check = false;
};

struct PeriodDue {
  std::int32_t id = 0;
  std::int32_t no = 0;
  std::string cutoff;
  std::string outstanding;
  std::vector<std::string> overdue;  // "ipa", "ipc", "payment"
};

struct SubcontractDue {
  std::int32_t id = 0;
  std::string ref;
  std::string subcontractor;
  bool overdue = false;
};

// Each appends its findings to `out`.
void performance_issues(const Thresholds& limits, const EvIndices& ev, std::vector<RaisedIssue>& out);
void variation_issues(std::int64_t vo_age, const std::vector<change::VariationRow>& rows,
                      std::vector<RaisedIssue>& out);
void notice_issues(const std::vector<Notice>& notices, std::vector<RaisedIssue>& out);
// `register_key` "claims" (kind "claim") or "bonds" (kind "bond").
void register_issues(std::string_view register_key, std::string_view kind, const std::vector<RegisterRowView>& rows,
                     std::vector<RaisedIssue>& out);
void sum_issues(const std::vector<SumCheck>& rows, std::vector<RaisedIssue>& out);
void period_issues(const std::vector<PeriodDue>& rows, std::vector<RaisedIssue>& out);
void subcontract_issues(const std::vector<SubcontractDue>& rows, std::vector<RaisedIssue>& out);

// The key families of each source, for a refresh that could not read it:
// the issues under them are neither raised nor resolved by that run.
inline constexpr std::string_view kPerformanceKeys[] = {"cpi", "spi"};
inline constexpr std::string_view kVariationKeys[] = {"vo:"};
inline constexpr std::string_view kNoticeKeys[] = {"notice:"};
inline constexpr std::string_view kClaimKeys[] = {"claims:"};
inline constexpr std::string_view kBondKeys[] = {"bonds:"};
inline constexpr std::string_view kSumKeys[] = {"ps:"};
inline constexpr std::string_view kPeriodKeys[] = {"period:"};
inline constexpr std::string_view kSubcontractKeys[] = {"sc:"};

// Whether a stored key belongs to one of the families (exact name or prefix).
bool key_in_families(std::string_view key, const std::vector<std::string>& families);

}  // namespace kv::control

namespace kv {

// The stored thresholds travel as the form shows them.
template <>
struct Describe<control::Thresholds> {
  using T = control::Thresholds;
  static constexpr std::string_view path = "repo::control::ThresholdsDto";
  static constexpr auto fields = std::tuple{Field{"cpi", &T::cpi, {}, AsText<control::threshold_text>{}},
                                            Field{"spi", &T::spi, {}, AsText<control::threshold_text>{}},
                                            Field{"voAge", &T::vo_age, {}, AsI32{}},
                                            Field{"noticeDays", &T::notice_days, {}, AsI32{}}};
};

}  // namespace kv
