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

}  // namespace kv
