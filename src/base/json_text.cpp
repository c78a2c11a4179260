#include "base/json_text.hpp"

#include <charconv>

#include <nlohmann/json.hpp>

namespace kv {

std::string compact_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

void put_json(std::string& out, const Json& value) { out += compact_json(value); }

void put_json_string(std::string& out, std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
      put_json(out, Json(std::string(text)));
      return;
    }
  }
  out += '"';
  out += text;
  out += '"';
}

void put_json_opt_string(std::string& out, const std::optional<std::string>& text) {
  if (text) put_json_string(out, *text);
  else out += "null";
}

void put_json_int(std::string& out, std::int64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, std::size_t(end - digits));
}

void put_json_opt_int(std::string& out, const std::optional<std::int32_t>& value) {
  if (value) put_json_int(out, *value);
  else out += "null";
}

void put_json_bool(std::string& out, bool value) { out += value ? "true" : "false"; }

}  // namespace kv
