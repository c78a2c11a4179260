/*
 * Trims, upper-cases and cleans text by taking code points off the front of a shrinking view.
 * Bytes that do not decode are consumed singly, and each routine settles their fate: upper-casing
 * copies them, the lossy and cleaning routines put U+FFFD in their place, and trimming stops
 * there. Cleaning and its yes-or-no check apply the same rules and must be changed together.
 */
#include "base/utf8_text.hpp"

#include "base/utf8_chars.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace kv {

namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The length of the white-space code point that ends `s`, 0 when there is none.
std::size_t trailing_space(std::string_view s) {
  // Tries longer and longer endings, since a continuation byte alone does not decode. For U+3000
  // (E3 80 80) n = 1 and n = 2 fail and n = 3 matches; an ending that never decodes counts as no
  // space.
  for (std::size_t n = 1; n <= 4 && n <= s.size(); ++n) {
    Utf8Char d = decode_utf8(s.substr(s.size() - n));
    if (d.length == n) return is_white_space(d.cp) ? n : 0;
  }
  return 0;
}

// The C library's call maps one code point to exactly one, so those that grow into several letters
// are listed here and looked up first.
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
    Utf8Char d = decode_utf8(text);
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
    Utf8Char d = decode_utf8(text);
    if (d.length == 0) {
      out += text.front();
      text.remove_prefix(1);
      continue;
    }
    if (auto special = special_upper(d.cp)) {
      out += *special;
    } else {
      append_utf8(upper_code_point(d.cp), out);
    }
    text.remove_prefix(d.length);
  }
  return out;
}

std::string lossy_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    Utf8Char d = decode_utf8(text);
    // One byte goes per replacement, so a text cut off after E2 82 ends in two U+FFFD, and a valid
    // character right after a bad byte is still read.
    if (d.length == 0) {
      out += "\xEF\xBF\xBD";
      text.remove_prefix(1);
    } else {
      out.append(text.substr(0, d.length));
      text.remove_prefix(d.length);
    }
  }
  return out;
}

std::string clean_text(std::string_view text) {
  std::string out;
  clean_text_into(out, text);
  return out;
}

void clean_text_into(std::string& out, std::string_view text) {
  // Most texts are printable ASCII (line feeds allowed) and are kept whole.
  auto plain = [](unsigned char b) { return b < 0x20 ? b == '\n' : b < 0x7F; };
  if (std::all_of(text.begin(), text.end(), plain)) {
    out.assign(text);
    return;
  }
  // From here on `text` must not be a view of `out`, whose content is being dropped.
  out.clear();
  out.reserve(text.size());
  while (!text.empty()) {
    unsigned char b = static_cast<unsigned char>(text.front());
    if (b < 0x80) {
      if (b >= 0x20 && b != 0x7F) out += char(b);
      else if (b == '\n') out += '\n';
      text.remove_prefix(1);
      continue;
    }
    Utf8Char c = decode_utf8(text);
    if (c.length == 0) {
      out += "\xEF\xBF\xBD";
      text.remove_prefix(1);
      continue;
    }
    // Controls above ASCII show only once decoded: U+0085 arrives as C2 85, two bytes that are
    // each above 0x7F.
    if (!is_control_char(c.cp)) out.append(text.substr(0, c.length));
    text.remove_prefix(c.length);
  }
}

// Stops at the first thing clean_text_into would drop or replace, without building a copy. Empty
// text is clean, and so is a U+FFFD already in the text.
bool is_clean_text(std::string_view text) {
  while (!text.empty()) {
    const unsigned char b = static_cast<unsigned char>(text.front());
    if (b < 0x80) {
      if ((b < 0x20 && b != '\n') || b == 0x7F) return false;
      text.remove_prefix(1);
      continue;
    }
    Utf8Char c = decode_utf8(text);
    if (c.length == 0 || is_control_char(c.cp)) return false;
    text.remove_prefix(c.length);
  }
  return true;
}

}  // namespace kv
