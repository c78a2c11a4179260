/*
 * Appends JSON values to a caller's string, taking short cuts for plain texts and integers and
 * leaving the rest to the library's dump. A string is scanned first: when no byte needs care it is
 * copied between quotes, otherwise it goes through put_json, so escaping is done in one place. The
 * functions write no commas between values; the caller places them.
 */
#include "base/json_text.hpp"

#include <charconv>
#include <cstdint>
#include <cstring>

#include <nlohmann/json.hpp>

namespace kv {

// The indent of -1 keeps it on one line, false leaves non-ASCII text as UTF-8, and the replace
// handler keeps dump from throwing on invalid UTF-8.
std::string compact_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

void put_json(std::string& out, const Json& value) { out += compact_json(value); }

namespace {

constexpr std::uint64_t kTextOnes = 0x0101010101010101ull;
constexpr std::uint64_t kTextHighs = 0x8080808080808080ull;

// Whether any of the eight bytes of v would need escaping or checking: a
// control byte, 0x7f and above, a quote or a backslash.
bool any_to_escape(std::uint64_t v) {
  const auto below = [](std::uint64_t x, std::uint64_t n) { return (x - n * kTextOnes) & ~x; };
  // Adding one to each byte lifts 0x7f to 0x80, so its top bit shows.
  return ((below(v, 0x20) | below(v ^ ('"' * kTextOnes), 1) | below(v ^ ('\\' * kTextOnes), 1) | v | (v + kTextOnes)) & kTextHighs) != 0;
}

bool is_plain(std::string_view text) {
  std::size_t i = 0;
  for (std::uint64_t v; i + 8 <= text.size(); i += 8) {
    std::memcpy(&v, text.data() + i, 8);
    if (any_to_escape(v)) return false;
  }
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') return false;
  }
  return true;
}

}  // namespace

void put_json_string(std::string& out, std::string_view text) {
  if (!is_plain(text)) {
    put_json(out, Json(std::string(text)));
    return;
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
  // The longest value, the lowest 64-bit integer, takes 20 characters.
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
