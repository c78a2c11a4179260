#pragma once
// An optional field of a result: its value, or null when there is none.
#include <optional>

#include <nlohmann/json.hpp>

#include "base/json.hpp"

namespace kv {

// The value as JSON; null when there is none.
template <class T>
Json opt_json(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// The value as `to_json` writes it (a text such as scaled_text_from_s gives); null when there is none.
template <class T, class F>
Json opt_json(const std::optional<T>& value, F&& to_json) {
  return value ? Json(to_json(*value)) : Json(nullptr);
}

}  // namespace kv
