#include "base/command.hpp"

namespace kv {

const Json& Args::value(std::string_view key) const {
  static const Json null_value;
  auto it = object_.find(key);
  return it == object_.end() ? null_value : *it;
}

std::string Args::text(std::string_view key) const { return value(key).get<std::string>(); }
std::int32_t Args::integer(std::string_view key) const { return value(key).get<std::int32_t>(); }
bool Args::flag(std::string_view key) const { return value(key).get<bool>(); }

std::optional<std::string> Args::opt_text(std::string_view key) const {
  const auto& v = value(key);
  if (v.is_null()) return std::nullopt;
  return v.get<std::string>();
}

std::optional<std::int32_t> Args::opt_integer(std::string_view key) const {
  const auto& v = value(key);
  if (v.is_null()) return std::nullopt;
  return v.get<std::int32_t>();
}

std::optional<bool> Args::opt_flag(std::string_view key) const {
  const auto& v = value(key);
  if (v.is_null()) return std::nullopt;
  return v.get<bool>();
}

}  // namespace kv
