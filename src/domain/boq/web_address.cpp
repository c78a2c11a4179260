/*
 * Walks the remarks word by word, trims each word's punctuation and returns at the first one that
 * begins like a web address. White space is judged on decoded characters, so a no-break space also
 * ends a word.
 */
#include "domain/boq/web_address.hpp"

#include "base/utf8_chars.hpp"

namespace kv::boq {

namespace {

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Works on single bytes, which is enough: these signs are ASCII, and in UTF-8 an ASCII byte is
// never part of a longer character.
bool is_trimmed(char c) {
  return c == '"' || c == '\'' || c == '(' || c == ')' || c == ',' || c == ';' || c == '<' || c == '>';
}

}  // namespace

std::optional<std::string> remarks_web_address(std::string_view remarks) {
  std::size_t pos = 0;
  while (pos < remarks.size()) {
    // Skip white space, then take the word up to the next white space.
    std::size_t start = pos;
    while (start < remarks.size()) {
      Utf8Char c = decode_utf8(remarks.substr(start));
      if (c.length == 0 || !is_space(c.cp)) break;
      start += c.length;
    }
    std::size_t end = start;
    while (end < remarks.size()) {
      Utf8Char c = decode_utf8(remarks.substr(end));
      if (c.length != 0 && is_space(c.cp)) break;
      // A decoded length of 0 counts as one byte of the word, which keeps the loop moving.
      end += c.length == 0 ? 1 : c.length;
    }
    if (end == start) break;
    std::string_view word = remarks.substr(start, end - start);
    while (!word.empty() && is_trimmed(word.front())) word.remove_prefix(1);
    while (!word.empty() && is_trimmed(word.back())) word.remove_suffix(1);
    if (word.starts_with("http://") || word.starts_with("https://")) return std::string(word);
    if (word.starts_with("www.")) return "https://" + std::string(word);
    pos = end;
  }
  return std::nullopt;
}

}  // namespace kv::boq
