#pragma once
// What a register row is beyond its stored inputs: the computed columns, the
// row's one warning flag and the money totals, worked out on every read from
// the row alone and a context read once per call; and the check that turns
// typed inputs into the canonical texts a row stores.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/decimal.hpp"
#include "base/describe.hpp"
#include "base/result.hpp"
#include "domain/registers/register_defs.hpp"
#include "domain/registers/register_values.hpp"

namespace kv {

// The price-adjustment weights a, b, c, d.
using PriceWeights = std::array<Decimal, 4>;
PriceWeights default_price_weights();

struct RegisterContext {
  std::int64_t notice_days = 28;
  PriceWeights weights = default_price_weights();
  std::chrono::sys_days today{};
};

struct RegisterRowView {
  std::int32_t id = 0;
  std::string ref;
  std::string status;
  RegisterValues values;  // inputs with the computed columns merged in
  std::optional<std::string> flag;
  std::optional<std::string> flag_level;  // "info", "warn" or "bad"
};

struct RegisterCount {
  std::string_view key;
  std::string_view name;
  std::int32_t rows = 0;
};

struct RegisterView {
  const RegisterDef* def = nullptr;
  std::vector<RegisterRowView> rows;
  RegisterValues totals;  // every money column, "0.00" when nothing adds
  std::int32_t notice_days = 28;
  std::optional<std::array<std::string, 4>> weights;  // price adjustment only
  std::vector<RegisterCount> registers;
};

// The computed columns of one row of the register `key` (empty for contra and
// for an unknown key). Every computed column gets an entry, empty when it
// cannot be computed; arithmetic that leaves the decimal range gives empty too.
RegisterValues register_computed_values(std::string_view key, const RegisterValues& values,
                                        const RegisterContext& context);

// The row view: stored values, computed values over them, then the flag.
RegisterRowView complete_register_row(std::int32_t id, std::string ref, std::string status, RegisterValues stored,
                                      std::string_view key, const RegisterContext& context);

// The total of every money column over the rows, by column key.
RegisterValues register_totals(const RegisterDef& def, const std::vector<RegisterRowView>& rows);

// The typed inputs checked and made canonical, in column order: computed and
// unknown keys dropped, blanks removed; the first refusal in column order (a
// trimmed value over 32,767 characters: "{column label} is too long (32,767
// characters at most).").
Result<RegisterValues> check_register_inputs(const RegisterDef& def, const RegisterValues& inputs);

// "Choose a status." unless the status is empty or exactly one of the register's.
Result<void> check_register_status(const RegisterDef& def, std::string_view status);

// The row's date: the canonical value of the register's first input date column.
std::optional<std::string> register_row_date(const RegisterDef& def, const RegisterValues& checked);

// The prefix and a number of at least three digits: R-001, CL-1000.
std::string register_ref(std::string_view prefix, std::int64_t number);

// The four texts a, b, c, d as set_price_weights reads them: each through the
// form reader, none negative, summing to exactly 1.
Result<PriceWeights> check_price_weights(const std::array<std::string, 4>& texts);

// A whole number as the flags and the int columns read it: optional sign and
// digits only, within 64 bits.
std::optional<std::int64_t> read_whole_number(std::string_view text);

// How a register travels where a member is not written as it stands (the
// writing is commands/registers/registers.hpp's).
// A row's values: an object of texts in key order.
struct RegisterValuesJson {
  static constexpr bool whole = true;
  static constexpr std::string_view notation = "map<string, string>";
};

// The register's definition, named by the view.
struct RegisterDefJson {
  static constexpr bool whole = true;
  static constexpr std::string_view notation = "RegisterDef";
};

// The price-adjustment weights a, b, c, d as their four texts.
struct WeightTexts {
  static constexpr std::string_view notation = "list<string> of fixed length 4";
};

// The rows as the JSON text of their tree.
struct RegisterRowsText {
  static constexpr bool whole = true;
  static constexpr std::string_view notation = "list<RegisterRowView>";
};

template <>
struct Describe<RegisterRowView> {
  using T = RegisterRowView;
  static constexpr std::string_view path = "repo::registers::RegisterRowView";
  static constexpr auto fields =
      std::tuple{Field{"id", &T::id},         Field{"ref", &T::ref},
                 Field{"status", &T::status}, Field{"values", &T::values, {}, RegisterValuesJson{}},
                 Field{"flag", &T::flag},     Field{"flagLevel", &T::flag_level}};
};

// A register's key, name and row count travel as (key, name, rows).
template <>
struct Describe<RegisterCount> {
  using T = RegisterCount;
  static constexpr std::string_view path = "repo::registers::RegisterCount";
  static constexpr auto fields = std::tuple{Field{"key", &T::key}, Field{"name", &T::name}, Field{"rows", &T::rows}};
};

template <>
struct Describe<RegisterView> {
  using T = RegisterView;
  static constexpr std::string_view path = "repo::registers::RegisterView";
  static constexpr auto fields =
      std::tuple{Field{"def", &T::def, {}, RegisterDefJson{}},
                 Field{"rows", &T::rows, {}, RegisterRowsText{}},
                 Field{"totals", &T::totals, {}, RegisterValuesJson{}},
                 Field{"noticeDays", &T::notice_days},
                 Field{"weights", &T::weights, {}, WeightTexts{}},
                 Field{"registers", &T::registers, {}, AsTuple<RegisterCount>{}}};
};

}  // namespace kv
