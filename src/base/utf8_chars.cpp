/*
 * Decodes UTF-8 strictly, one code point at a time, and builds the validity check, lower-casing
 * and prefix cutting on that one decoder. A length of 0 is its failure signal: a loop that meets
 * it must stop or step past a byte itself, or it would never end. Case and letter questions go to
 * the C library under a locale held here, so the process's own locale does not affect them.
 */
#include "base/utf8_chars.hpp"

#include <cstdint>
#include <cstring>
#include <locale.h>
#include <wctype.h>

namespace kv {

namespace {

locale_t utf8_locale() {
  // Made once, on first use, and kept for the rest of the process; the plain C locale stands in
  // where C.UTF-8 cannot be loaded.
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    return l ? l : newlocale(LC_CTYPE_MASK, "C", locale_t(0));
  }();
  return loc;
}

}  // namespace

Utf8Char decode_utf8(std::string_view s) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(0);
  if (b0 < 0x80) return {b0, 1};
  std::size_t n;
  char32_t cp;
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
  if (s.size() < n) return {0, 0};
  // Each continuation byte adds six bits: E2 82 AC starts with cp = 2, then gives 0x82, then
  // 0x20AC.
  for (std::size_t i = 1; i < n; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {0, 0};
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  // min is the smallest code point that needs n bytes, so C0 80, which decodes to 0, is refused as
  // overlong.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 0};
  return {cp, n};
}

char32_t upper_code_point(char32_t cp) {
  return static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), utf8_locale()));
}

bool is_letter_or_digit(char32_t cp) { return iswalnum_l(static_cast<wint_t>(cp), utf8_locale()) != 0; }

void append_utf8(char32_t cp, std::string& out) {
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

std::size_t first_invalid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // ASCII is passed over eight bytes at a time.
    std::uint64_t v;
    // Copied with memcpy because pos need not be aligned; one set top bit among the eight bytes
    // sends the loop on to the single steps below.
    if (pos + 8 <= text.size() && (std::memcpy(&v, text.data() + pos, 8), (v & 0x8080808080808080ull) == 0)) {
      pos += 8;
      continue;
    }
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    Utf8Char c = decode_utf8(text.substr(pos));
    if (c.length == 0) return pos;
    pos += c.length;
  }
  return std::string_view::npos;
}

bool is_valid_utf8(std::string_view text) { return first_invalid_utf8(text) == std::string_view::npos; }

std::string to_lower_unicode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    Utf8Char c = decode_utf8(text);
    if (c.length == 0) {
      out += text.front();
      text.remove_prefix(1);
      continue;
    }
    text.remove_prefix(c.length);
    if (c.cp < 0x80) {
      out += (c.cp >= 'A' && c.cp <= 'Z') ? char(c.cp + 32) : char(c.cp);
    } else {
      append_utf8(static_cast<char32_t>(towlower_l(static_cast<wint_t>(c.cp), utf8_locale())), out);
    }
  }
  return out;
}

std::string_view first_chars(std::string_view text, std::size_t n) {
  std::size_t pos = 0;
  while (pos < text.size() && n > 0) {
    Utf8Char c = decode_utf8(text.substr(pos));
    // An invalid byte counts as one character, so the cut moves on and a valid sequence is not
    // split.
    pos += c.length == 0 ? 1 : c.length;
    --n;
  }
  return text.substr(0, pos);
}

}  // namespace kv
