#include "domain/boq/text.hpp"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace kv::boq {

namespace {

// One character of a text: its lower-case code point and where it stands.
struct LoweredChar {
  char32_t lower;
  std::size_t offset;  // byte offset in the source text
  std::size_t length;  // bytes in the source text
};

locale_t utf8_locale() {
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    return l ? l : newlocale(LC_CTYPE_MASK, "C", locale_t(0));
  }();
  return loc;
}

// The code point at `at` and its length; an invalid sequence is one byte,
// mapped into a private range so that it only ever matches itself.
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(at);
  const std::pair<char32_t, std::size_t> invalid{0x110000 + b0, 1};
  if (b0 < 0x80) return {b0, 1};
  std::size_t n;
  char32_t cp;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) n = 2, cp = b0 & 0x1F, min = 0x80;
  else if ((b0 & 0xF0) == 0xE0) n = 3, cp = b0 & 0x0F, min = 0x800;
  else if ((b0 & 0xF8) == 0xF0) n = 4, cp = b0 & 0x07, min = 0x10000;
  else return invalid;
  if (s.size() - at < n) return invalid;
  for (std::size_t i = 1; i < n; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return invalid;
    cp = (cp << 6) | (byte(at + i) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return invalid;
  return {cp, n};
}

char32_t lower(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  if (cp > 0x10FFFF) return cp;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), utf8_locale()));
}

// Lower-cased code point by code point: the mapping is one to one, so every
// match in the lowered form names whole characters of the source text.
std::vector<LoweredChar> lowered(std::string_view text) {
  std::vector<LoweredChar> out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    auto [cp, n] = decode_at(text, at);
    out.push_back({lower(cp), at, n});
    at += n;
  }
  return out;
}

bool same_lower(const std::vector<LoweredChar>& a, std::size_t from, const std::vector<LoweredChar>& b) {
  if (a.size() - from < b.size()) return false;
  for (std::size_t i = 0; i < b.size(); ++i)
    if (a[from + i].lower != b[i].lower) return false;
  return true;
}

}  // namespace

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t at = 0; at < text.size(); ++n) at += decode_at(text, at).second;
  return n;
}

std::optional<std::int32_t> read_int32(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) negative = text[0] == '-', i = 1;
  if (i == text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
    if (value > std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(value);
}

bool is_find_replace_field(std::string_view key) {
  return std::find(kFindReplaceFields.begin(), kFindReplaceFields.end(), key) != kFindReplaceFields.end();
}

std::string replace_in_cell(std::string_view text, std::string_view find, std::string_view replace, bool match_case,
                            bool whole_cell) {
  if (find.empty()) return std::string(text);
  if (match_case) {
    if (whole_cell) return std::string(text == find ? replace : text);
    std::string out;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(find, from)) != std::string_view::npos; from = at + find.size()) {
      out.append(text.substr(from, at - from)).append(replace);
    }
    return out.append(text.substr(from));
  }
  const auto cell = lowered(text);
  const auto wanted = lowered(find);
  if (whole_cell) {
    bool equal = cell.size() == wanted.size() && same_lower(cell, 0, wanted);
    return std::string(equal ? replace : text);
  }
  std::string out;
  std::size_t copied = 0;  // bytes of the source already handled
  for (std::size_t i = 0; i < cell.size();) {
    if (!same_lower(cell, i, wanted)) {
      ++i;
      continue;
    }
    const LoweredChar& last = cell[i + wanted.size() - 1];
    out.append(text.substr(copied, cell[i].offset - copied)).append(replace);
    copied = last.offset + last.length;
    i += wanted.size();
  }
  return out.append(text.substr(copied));
}

}  // namespace kv::boq
