#pragma once
// JSON text written straight into a string, for large replies that are sent
// as ready parts; wire_text writes every other value through put_json, so
// both give the same bytes for the same values.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace kv {

// A string: printable ASCII without quote or backslash goes out as it is,
// anything else through the library's own escaping (invalid UTF-8 replaced).
void put_json_string(std::string& out, std::string_view text);
void put_json_opt_string(std::string& out, const std::optional<std::string>& text);
void put_json_int(std::string& out, std::int64_t value);
void put_json_opt_int(std::string& out, const std::optional<std::int32_t>& value);
void put_json_bool(std::string& out, bool value);
// Any value, compact (invalid UTF-8 replaced).
std::string compact_json(const Json& value);
void put_json(std::string& out, const Json& value);

// `,"key":` after a member; the key's length is known where it is written.
template <std::size_t N>
void put_json_key(std::string& out, const char (&key)[N]) {
  out.append(",\"", 2);
  out.append(key, N - 1);
  out.append("\":", 2);
}

}  // namespace kv
