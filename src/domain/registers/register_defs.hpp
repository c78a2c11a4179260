#pragma once
// The nine built-in commercial registers of a project: keys, titles, reference
// prefixes, statuses and columns. Constant data, shared read-only by every thread.
#include <span>
#include <string_view>
#include <vector>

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

}  // namespace kv
