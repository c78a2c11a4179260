#pragma once
// Reading the compact JSON objects this program stores (row images of the
// edit log) without building a tree. Only the plainest form is taken: no
// white space, keys without escapes, each key once, members that are null,
// an integer of up to 18 digits or a string without \u escapes or control
// characters. Anything else is left to a full JSON reader.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

struct FlatMember {
  enum class Kind { Null, Integer, Text };
  std::string_view key;
  Kind kind = Kind::Null;
  std::int64_t integer = 0;
  std::string_view raw;  // a string's bytes between its quotes, escapes as written
  bool escaped = false;  // raw holds at least one backslash escape
};

// The members of `text` in text order, into `out` (cleared first). False when
// the text is not such an object; `out` is then unspecified.
bool scan_flat_object(std::string_view text, std::vector<FlatMember>& out);

// A string member's bytes with its escapes read.
std::string flat_text(const FlatMember& member);

// Whether a string member holds exactly `bytes`.
bool flat_text_equals(const FlatMember& member, std::string_view bytes);

}  // namespace kv
