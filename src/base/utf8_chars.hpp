#pragma once
// Character-level reading of UTF-8 text (workbook readers and writers, form text):
// one code point at a time, validity, Unicode lower-casing and the control
// characters that spreadsheet cells must not hold.
#include <cstddef>
#include <string>
#include <string_view>

namespace kv {

// One decoded code point; `length` is 0 when the bytes at the start of the
// text are not a valid UTF-8 sequence (overlong forms and surrogates included).
struct Utf8Char {
  char32_t cp = 0;
  std::size_t length = 0;
};

// The code point at the start of `text` (which must not be empty).
Utf8Char decode_utf8(std::string_view text);

// Appends the UTF-8 form of `cp`.
void append_utf8(char32_t cp, std::string& out);

// The upper-case form of one code point (the C library's Unicode tables).
char32_t upper_code_point(char32_t cp);

// True when the whole text is valid UTF-8.
bool is_valid_utf8(std::string_view text);

// The byte offset of the first invalid sequence, or npos when there is none.
std::size_t first_invalid_utf8(std::string_view text);

// Lower-cased code point by code point with the C library's Unicode tables;
// invalid bytes are kept as they are.
std::string to_lower_unicode(std::string_view text);

// A letter or a digit in the Unicode sense (the C library's Unicode tables).
bool is_letter_or_digit(char32_t cp);

// U+0000..U+001F and U+007F..U+009F: the control category.
inline bool is_control_char(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

// The first `n` characters (code points) of the text.
std::string_view first_chars(std::string_view text, std::size_t n);

}  // namespace kv
