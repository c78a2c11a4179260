/*
 * Trims, upper-cases and repairs UTF-8 text one code point at a time. The public functions share
 * decode, which marks invalid input with length 0, and each handles that in its own way: trimming
 * stops there, upper-casing copies the byte and lossy_utf8 replaces it. The loops that go on after
 * a bad byte step over exactly one byte, which is what makes them end.
 */
#include "lib/utf8_text.hpp"

#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <optional>

namespace kv {

namespace {

struct Decoded {
  char32_t cp;
  std::size_t length;  // bytes used; 0 when the sequence is invalid
};

// One code point at the start of `s` (not empty). Rejects overlong forms,
// surrogates and values above U+10FFFF.
Decoded decode(std::string_view s) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(0);
  if (b0 < 0x80) return {b0, 1};
  std::size_t n;
  char32_t cp;
  // The smallest value that needs n bytes. C0 80 decodes to 0, which is below 0x80, and so is
  // refused as overlong.
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return {0, 0};
  }
  // Must come before the loop, because byte(i) does not check its index.
  if (s.size() < n) return {0, 0};
  // Each further byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
  for (std::size_t i = 1; i < n; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {0, 0};
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 0};
  return {cp, n};
}

void encode(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The length of the white-space code point that ends `s`, 0 when there is none.
std::size_t trailing_space(std::string_view s) {
  // Tries ever longer endings until one decodes to exactly n bytes. For C2 A0 (U+00A0), A0 alone
  // is invalid, then n = 2 matches and 2 is returned.
  for (std::size_t n = 1; n <= 4 && n <= s.size(); ++n) {
    Decoded d = decode(s.substr(s.size() - n));
    if (d.length == n) return is_white_space(d.cp) ? n : 0;
  }
  return 0;
}

// Built once, on the first call, and kept for the life of the process. Using its own locale object
// leaves the global locale alone; "C" is the fallback when "C.UTF-8" is not available.
locale_t utf8_locale() {
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    return l ? l : newlocale(LC_CTYPE_MASK, "C", locale_t(0));
  }();
  return loc;
}

// Characters whose upper case is several letters. towupper_l returns a single character, so it
// cannot produce these.
std::optional<std::string_view> special_upper(char32_t c) {
  switch (c) {
    case 0x00DF: return "SS";
    case 0xFB00: return "FF";
    case 0xFB01: return "FI";
    case 0xFB02: return "FL";
    case 0xFB03: return "FFI";
    case 0xFB04: return "FFL";
    case 0xFB05:
    case 0xFB06: return "ST";
    default: return std::nullopt;
  }
}

}  // namespace

std::string_view trim_unicode(std::string_view text) {
  while (!text.empty()) {
    Decoded d = decode(text);
    if (d.length == 0 || !is_white_space(d.cp)) break;
    text.remove_prefix(d.length);
  }
  while (std::size_t n = trailing_space(text)) text.remove_suffix(n);
  return text;
}

std::string to_upper_unicode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    Decoded d = decode(text);
    if (d.length == 0) {
      // An invalid byte is kept unchanged, so the result can be invalid UTF-8 too.
      out += text.front();
      text.remove_prefix(1);
      continue;
    }
    if (auto special = special_upper(d.cp)) {
      out += *special;
    } else {
      encode(static_cast<char32_t>(towupper_l(static_cast<wint_t>(d.cp), utf8_locale())), out);
    }
    text.remove_prefix(d.length);
  }
  return out;
}

std::string lossy_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    Decoded d = decode(text);
    if (d.length == 0) {
      // These are the bytes of U+FFFD, written once for each rejected byte: a cut-off E2 82
      // becomes two of them.
      out += "\xEF\xBF\xBD";
      text.remove_prefix(1);
    } else {
      out.append(text.substr(0, d.length));
      text.remove_prefix(d.length);
    }
  }
  return out;
}

}  // namespace kv
