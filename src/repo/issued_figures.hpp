#pragma once
// The stored form of the figures a certificate was issued with, shared by
// every kind of certificate (payment certificates, past certificates and
// subcontract certificates): one JSON object in the certificate row's
// `issued` column, holding groups of named exact decimals (its lines or
// figures and the terms they were worked out with). A certificate keeps it
// from certification until it is reopened; text that does not read as the
// object its writer wrote reads as none, and the certificate then follows
// its sources.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/decimal.hpp"
#include "base/figure_range.hpp"
#include "base/json.hpp"
#include "base/stored_text.hpp"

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

// The range rule over an `issued` column's text, for a record read from
// outside: each decimal text of the object and of the groups in it is a
// figure by its key, a rate in the group "rates", a percentage when the key
// ends in "Pct", else an amount. The first beyond its kind's range gives
// check_figure's refusal under the key in words ("Rate {key}" for a rate); text that reads as no object
// passes (it reads as none, above).
inline std::optional<CommandError> issued_figures_refusal(std::string_view text) {
  const Json value = read_issued_object(text);
  if (!value.is_object()) return std::nullopt;
  auto refusal = [](const std::string& key, const Json& figure, bool rate) -> std::optional<CommandError> {
    auto read = stored_figure(figure);
    if (!read) return std::nullopt;
    const FigureKind kind = rate ? FigureKind::Rate
                            : key.ends_with("Pct") ? FigureKind::Percentage
                                                   : FigureKind::Amount;
    const std::string label = rate ? "Rate " + key : key_label(key);
    if (auto checked = check_figure(*read, kind, label); !checked) return checked.error();
    return std::nullopt;
  };
  for (const auto& [key, member] : value.items()) {
    if (auto refused = refusal(key, member, false)) return refused;
    if (!member.is_object()) continue;
    for (const auto& [inner, figure] : member.items()) {
      if (auto refused = refusal(inner, figure, key == "rates")) return refused;
    }
  }
  return std::nullopt;
}

}  // namespace kv
