#pragma once
// The decoder of record arguments: a record comes as an object with its keys
// (unknown keys ignored) or as an array of its values in key order; anything
// else, a missing key or a value of the wrong type throws ArgumentError with
// the shell's wording.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/command.hpp"
#include "base/json.hpp"
#include "repo/json_record.hpp"

namespace kv::wire {

// Ends the decoding of a record read with JsonRecord: its first problem, if
// any, becomes the refusal of argument `key`.
inline void throw_if_bad(const JsonRecord& record, std::string_view key) {
  if (record.error()) throw ArgumentError{std::string(key), *record.error()};
}

[[noreturn]] inline void refuse(std::string_view arg, std::string reason) { throw ArgumentError{std::string(arg), std::move(reason)}; }

[[noreturn]] inline void wrong_type(std::string_view arg, const Json& v, std::string_view expected) {
  refuse(arg, fmt::format("invalid type: {}, expected {}", json_value_description(v), expected));
}

// The fields of one record, by key from an object or by position from an array.
template <std::size_t N>
class Fields {
 public:
  Fields(const Json& value, std::string_view arg, std::string_view type, const std::array<std::string_view, N>& keys)
      : value_(value), arg_(arg), keys_(keys) {
    if (value.is_array()) {
      if (value.size() != N) {
        refuse(arg, fmt::format("invalid length {}, expected struct {} with {} elements", value.size(), type, N));
      }
    } else if (!value.is_object()) {
      wrong_type(arg, value, fmt::format("struct {}", type));
    }
  }

  // nullptr only for an optional key that is absent.
  const Json* get(std::size_t index, bool required = true) const {
    if (value_.is_array()) return &value_[index];
    auto it = value_.find(keys_[index]);
    if (it == value_.end()) {
      if (required) refuse(arg_, fmt::format("missing field `{}`", keys_[index]));
      return nullptr;
    }
    return &*it;
  }
  std::string text(std::size_t index) const {
    const Json& v = *get(index);
    if (!v.is_string()) wrong_type(arg_, v, "a string");
    return v.get<std::string>();
  }
  bool flag(std::size_t index) const {
    const Json& v = *get(index);
    if (!v.is_boolean()) wrong_type(arg_, v, "a boolean");
    return v.get<bool>();
  }
  std::vector<std::string> text_list(std::size_t index) const {
    const Json& v = *get(index);
    if (!v.is_array()) wrong_type(arg_, v, "a sequence");
    std::vector<std::string> out;
    out.reserve(v.size());
    for (const Json& item : v) {
      if (!item.is_string()) wrong_type(arg_, item, "a string");
      out.push_back(item.get<std::string>());
    }
    return out;
  }
  std::int32_t int32(std::size_t index) const {
    std::string reason;
    auto n = json_int32(*get(index), &reason);
    if (!n) refuse(arg_, reason);
    return *n;
  }

 private:
  const Json& value_;
  std::string_view arg_;
  const std::array<std::string_view, N>& keys_;
};

}  // namespace kv::wire
