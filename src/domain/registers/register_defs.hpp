#pragma once
// The nine built-in commercial registers of a project: keys, titles, reference
// prefixes, statuses and columns. Constant data, shared read-only by every thread.
#include <span>
#include <string_view>
#include <vector>

#include "base/describe.hpp"

namespace kv {

// In this order on the wire (lower-case names).
enum class ColKind { Text, Long, Number, Money, Date, Int, Pct, Select, Bool };

struct ColDef {
  std::string_view key;
  std::string_view label;
  ColKind kind = ColKind::Text;
  bool computed = false;
  std::vector<std::string_view> options;  // select columns only
};

struct RegisterDef {
  std::string_view key;
  std::string_view name;
  std::string_view ref_prefix;
  std::vector<std::string_view> statuses;
  std::vector<ColDef> cols;
};

// All nine, in the order of the register list.
std::span<const RegisterDef> register_defs();

// The definition whose key is exactly `key`; nullptr for any other text.
const RegisterDef* register_def(std::string_view key);

// The column of the definition with this key; nullptr when there is none.
const ColDef* find_col(const RegisterDef& def, std::string_view key);

inline constexpr std::string_view kUnknownRegister = "Unknown register.";

inline constexpr EnumTexts<ColKind, 9> kColKindTexts{"ColKind",
                                                     {{{ColKind::Text, "text"},
                                                       {ColKind::Long, "long"},
                                                       {ColKind::Number, "number"},
                                                       {ColKind::Money, "money"},
                                                       {ColKind::Date, "date"},
                                                       {ColKind::Int, "int"},
                                                       {ColKind::Pct, "pct"},
                                                       {ColKind::Select, "select"},
                                                       {ColKind::Bool, "bool"}}}};

template <>
struct Describe<ColDef> {
  static constexpr std::string_view path = "domain::registers::ColDef";
  static constexpr auto fields = std::tuple{Field{"key", &ColDef::key}, Field{"label", &ColDef::label},
                                            Field{"kind", &ColDef::kind, {}, AsEnum<kColKindTexts>{}},
                                            Field{"computed", &ColDef::computed}, Field{"options", &ColDef::options}};
};

template <>
struct Describe<RegisterDef> {
  using T = RegisterDef;
  static constexpr std::string_view path = "domain::registers::RegisterDef";
  static constexpr auto fields = std::tuple{Field{"key", &T::key}, Field{"name", &T::name},
                                            Field{"refPrefix", &T::ref_prefix}, Field{"statuses", &T::statuses},
                                            Field{"cols", &T::cols}};
};

}  // namespace kv
