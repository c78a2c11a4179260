#pragma once
// Small UTF-8 text routines for names and codes typed into forms.
#include <string>
#include <string_view>

namespace kv {

// The text without Unicode white space (the White_Space property) at either end.
// Invalid UTF-8 is kept as it is.
std::string_view trim_unicode(std::string_view text);

// Upper-cased code point by code point with the C library's Unicode tables,
// plus the unconditional expansions that matter for codes (ß -> SS, the Latin
// ligatures ﬀ..ﬆ). Invalid UTF-8 bytes are kept as they are.
std::string to_upper_unicode(std::string_view text);

// The text with every invalid UTF-8 sequence replaced by U+FFFD, so that it
// can go into JSON (file names and paths are bytes).
std::string lossy_utf8(std::string_view text);

// The text without control characters (below U+0020 but the line feed, and
// U+007F to U+009F); invalid UTF-8 bytes become U+FFFD. What a workbook cell
// is written with, and what the BOQ stores, so that an exported text comes
// back from the workbook as it was stored.
std::string clean_text(std::string_view text);
// clean_text of the text into `out` (its old content replaced, its room
// reused), for writers of many cells.
void clean_text_into(std::string& out, std::string_view text);
// Whether clean_text would give the text back unchanged.
bool is_clean_text(std::string_view text);

}  // namespace kv
