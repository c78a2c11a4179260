#pragma once
// The stored form of the figures a certificate was issued with, shared by
// every kind of certificate (payment certificates, past certificates and
// subcontract certificates): one JSON object in the certificate row's
// `issued` column, holding groups of named exact decimals (its lines or
// figures and the terms they were worked out with). A certificate keeps it
// from certification until it is reopened; text that does not read as the
// object its writer wrote reads as none, and the certificate then follows
// its sources.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/decimal.hpp"
#include "base/figure_range.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace kv {

template <class T>
using FigureField = std::pair<std::string_view, Decimal T::*>;

// The named members of `record` as an object of decimal texts (unrounded).
template <class T>
Json figures_json(const T& record, std::span<const FigureField<T>> fields) {
  Json out = Json::object();
  for (const auto& [key, member] : fields) out[std::string(key)] = decimal_text(record.*member);
  return out;
}

// One exact decimal stored as text; none for any other value.
inline std::optional<Decimal> stored_figure(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  auto read = parse_decimal(value.get_ref<const std::string&>());
  if (!read) return std::nullopt;
  return *read;
}

// A count of days stored as a whole-number text within ±100,000; none otherwise.
inline std::optional<std::int32_t> stored_days(const Json& value) {
  auto read = stored_figure(value);
  if (!read || *read != read->round_dp(0, Rounding::HalfAwayFromZero)) return std::nullopt;
  if (*read > Decimal(100000) || *read < Decimal(-100000)) return std::nullopt;
  auto whole = read->to_int64();
  if (!whole) return std::nullopt;
  return static_cast<std::int32_t>(*whole);
}

// The record back from `value`; none unless every named member is there as a decimal text.
template <class T>
std::optional<T> figures_from(const Json& value, std::span<const FigureField<T>> fields, T out = T{}) {
  if (!value.is_object()) return std::nullopt;
  for (const auto& [key, member] : fields) {
    auto it = value.find(std::string(key));
    if (it == value.end()) return std::nullopt;
    auto read = stored_figure(*it);
    if (!read) return std::nullopt;
    out.*member = *read;
  }
  return out;
}

// The stored text of an `issued` column; an object whose text is not JSON reads as discarded.
inline Json read_issued_object(std::string_view text) {
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return Json();
  return value;
}

// Whether `column` of `table` holds an issued record (`issued` of periods and
// of sc_certificates).
inline bool holds_issued_record(std::string_view table, std::string_view column) {
  return column == "issued" && (table == "periods" || table == "sc_certificates");
}

// The one check of an issued record's figures, wherever one is written (the
// connection's write hook, a project file's import and merge, a restore):
// every figure the record of `table` ("periods" or "sc_certificates") holds
// meets the one range of its kind: percentages and line rates those of the
// stored figures they copy, day counts 0 to 3,650, and the amounts, which are
// worked out, ±10^26 (the range of what the application works out). A text that is not JSON, a figure that does not read as
// a number or a member that is neither gives invalid "{label} is damaged.";
// a figure beyond its range gives figure_range_error under "Issued {group}
// {key}". Ok for any other table.
Result<void> check_issued_record(std::string_view table, std::string_view text);

}  // namespace kv
