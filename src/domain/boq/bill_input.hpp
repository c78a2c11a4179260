#pragma once
// The bill as the bills screen edits it, and the checks a bill passes before
// it is saved. Nothing here reads the database.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/describe.hpp"
#include "base/result.hpp"

namespace kv::boq {

// The seven bill kinds, exact and lower case.
inline constexpr std::array<std::string_view, 7> kBillKinds = {"measured",  "prelims", "ps", "dayworks",
                                                               "milestone", "eng",     "vo"};

// A numbering rule as sent; prefix and separator untrimmed.
struct IdRuleInput {
  std::string prefix;
  std::string separator;
  std::int32_t digits = 3;
  std::int32_t start = 1;
  std::int32_t step = 1;
};

struct BillInput {
  std::string no;
  std::string name;
  std::string kind;
  std::optional<std::string> pay;
  std::string method_of_measurement;
  std::string notes;
  std::optional<IdRuleInput> rule;
};

// The first failing check, as invalid: number or name blank after trimming
// "Bill number and name are required."; an unknown kind "Unknown bill kind.";
// a pay that is not a valuation basis (empty included) "Unknown valuation
// basis."; a rule with digits outside 1..6, step < 1, start < 0, a separator
// over 3 or a prefix over 20 characters (untrimmed) "Numbering rule: 1–6
// digits, step ≥ 1, start ≥ 0.".
Result<void> validate_bill_input(const BillInput& input);

}  // namespace kv::boq

namespace kv {

template <>
struct Describe<boq::IdRuleInput> {
  using R = boq::IdRuleInput;
  static constexpr std::string_view path = "repo::boq::IdRuleDto";
  static constexpr std::string_view expected = "struct";
  static constexpr auto fields = std::tuple{Field{"prefix", &R::prefix, {.label = kOwnLengthRule}},
                                            Field{"separator", &R::separator, {.label = kOwnLengthRule}},
                                            Field{"digits", &R::digits},
                                            Field{"start", &R::start},
                                            Field{"step", &R::step}};
};

// The BOQ's texts keep the limits and messages of their own checks.
template <>
struct Describe<boq::BillInput> {
  using R = boq::BillInput;
  static constexpr std::string_view path = "repo::boq::BillInput";
  static constexpr std::string_view expected = "struct";
  static constexpr auto fields =
      std::tuple{Field{"no", &R::no, {.label = kOwnLengthRule}},
                 Field{"name", &R::name, {.label = kOwnLengthRule}},
                 Field{"kind", &R::kind},
                 Field{"pay", &R::pay, {.optional = true}},
                 Field{"methodOfMeasurement", &R::method_of_measurement, {.label = kOwnLengthRule}},
                 Field{"notes", &R::notes, {.label = kOwnLengthRule}},
                 Field{"rule", &R::rule, {.optional = true}}};
};

}  // namespace kv
