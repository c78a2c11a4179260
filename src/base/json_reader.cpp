/*
 * Walks a JSON text once from front to back with a single cursor, handing each value to the caller
 * as it is asked for and building no tree. The container calls and the value reads share that
 * cursor, so a caller must read exactly one whole value after each true answer from member or
 * element before asking for the next. Every refusal goes through give_up, whose state makes the
 * later reads fail too, so a decoder may check once at the end. Commas and closing brackets are
 * judged by the call after a value, not by the value's own read.
 */
#include "base/json_reader.hpp"

#include <array>
#include <cstring>

#include "base/utf8_chars.hpp"

namespace kv {

namespace {

// The bytes a text's plain run stops at: the quote, the backslash, control
// characters (refused unescaped) and the lead bytes of multi-byte UTF-8.
constexpr std::array<bool, 256> kStops = [] {
  std::array<bool, 256> stops{};
  for (int c = 0; c < 0x20; ++c) stops[c] = true;
  for (int c = 0x80; c < 0x100; ++c) stops[c] = true;
  stops['"'] = stops['\\'] = true;
  return stops;
}();

// Whether any of the eight bytes of v may be a stop: below 0x20, 0x80 and
// above, a quote or a backslash. A run of text free of them is passed over
// eight bytes at a time.
bool any_stop(std::uint64_t v) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  // The top bit of a byte comes out set when that byte is below n: 0x1F - 0x20 wraps to 0xFF,
  // while 'A' gives 0x41 - 0x20 = 0x21. A borrow can spill only from a byte that is itself below
  // n, so the answer for the whole word stays right even if a higher byte is marked wrongly.
  const auto below = [](std::uint64_t x, std::uint64_t n) { return (x - n * kOnes) & ~x; };
  // The XOR turns a quote or backslash into a zero byte, the one value below 1; v itself brings in
  // the bytes from 0x80 up.
  return ((below(v, 0x20) | below(v ^ ('"' * kOnes), 1) | below(v ^ ('\\' * kOnes), 1) | v) & kHighs) != 0;
}

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at `p` (lead byte >= 0x80),
// or 0: overlong forms, surrogates and code points past U+10FFFF are refused.
std::size_t utf8_length(const unsigned char* p, const unsigned char* end) {
  const unsigned char c = p[0];
  const std::size_t left = std::size_t(end - p);
  if (c >= 0xC2 && c <= 0xDF) return left >= 2 && continuation(p[1]) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (left < 3 || !continuation(p[1]) || !continuation(p[2])) return 0;
    // E0 80 80 would spell a code point that fits in fewer bytes, and ED A0 80 would be the
    // surrogate U+D800.
    if (c == 0xE0 && p[1] < 0xA0) return 0;
    if (c == 0xED && p[1] > 0x9F) return 0;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (left < 4 || !continuation(p[1]) || !continuation(p[2]) || !continuation(p[3])) return 0;
    if (c == 0xF0 && p[1] < 0x90) return 0;
    if (c == 0xF4 && p[1] > 0x8F) return 0;
    return 4;
  }
  // Stray continuation bytes, the leads C0 and C1, and F5 and above end here.
  return 0;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool JsonReader::give_up() {
  failed_ = true;
  // With the cursor at the end, loops over the text stop at once and expect finds nothing to
  // match.
  at_ = end_;
  return false;
}

void JsonReader::skip_space() {
  while (at_ != end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) ++at_;
}

bool JsonReader::expect(char c) {
  skip_space();
  if (at_ == end_ || *at_ != c) return give_up();
  ++at_;
  return true;
}

// Looks at one byte and leaves the value unread: "nul" is answered as Null here and refused only
// by read_null.
JsonReader::Kind JsonReader::peek() {
  skip_space();
  if (failed_ || at_ == end_) return Kind::Other;
  switch (*at_) {
    case 'n': return Kind::Null;
    case 't':
    case 'f': return Kind::Bool;
    case '"': return Kind::String;
    case '[': return Kind::Array;
    case '{': return Kind::Object;
    case '-': return Kind::Number;
    default: return *at_ >= '0' && *at_ <= '9' ? Kind::Number : Kind::Other;
  }
}

bool JsonReader::begin_object() { return !failed_ && expect('{'); }
bool JsonReader::begin_array() { return !failed_ && expect('['); }

// False means either the object's end or a failure, so the caller tells them apart with failed().
bool JsonReader::member(std::size_t n, std::string_view& key) {
  if (failed_) return false;
  skip_space();
  if (at_ == end_) return give_up();
  if (*at_ == '}') {
    ++at_;
    return false;
  }
  // A closing brace was looked for before the comma only, so in {"a":1,} the comma is taken and
  // the quote expected next is missing: a trailing comma gives up.
  if (n > 0 && !expect(',')) return false;
  if (!expect('"')) return false;
  const char* start = at_;
  while (at_ != end_ && !kStops[static_cast<unsigned char>(*at_)]) ++at_;
  // The stop table also holds the backslash and the bytes from 0x80 up, so a key with an escape or
  // a non-ASCII character gives up here. That lets the key be a view into the text instead of a
  // copy.
  if (at_ == end_ || *at_ != '"') return give_up();
  key = std::string_view(start, std::size_t(at_ - start));
  ++at_;
  return expect(':');
}

bool JsonReader::element(std::size_t n) {
  if (failed_) return false;
  skip_space();
  if (at_ == end_) return give_up();
  if (*at_ == ']') {
    ++at_;
    return false;
  }
  // In [1,] this takes the comma and answers true; the read of the value then meets the bracket
  // and gives up.
  return n == 0 || expect(',');
}

bool JsonReader::read_string(std::string& out) {
  if (failed_ || !expect('"')) return false;
  // The text is replaced, not added to, and after a failure it holds whatever was read before the
  // bad byte.
  out.clear();
  for (;;) {
    const char* start = at_;
    // The length is tested before the copy, so no byte past the end is loaded; memcpy allows any
    // alignment. The bytewise loop below then finds the exact stop or finishes a tail shorter than
    // eight.
    for (std::uint64_t v; end_ - at_ >= 8 && (std::memcpy(&v, at_, 8), !any_stop(v));) at_ += 8;
    while (at_ != end_ && !kStops[static_cast<unsigned char>(*at_)]) ++at_;
    out.append(start, std::size_t(at_ - start));
    if (at_ == end_) return give_up();
    const auto c = static_cast<unsigned char>(*at_);
    if (c == '"') {
      ++at_;
      return true;
    }
    if (c == '\\') {
      ++at_;
      if (!read_escape(out)) return false;
      continue;
    }
    if (c < 0x20) return give_up();
    const std::size_t length = utf8_length(reinterpret_cast<const unsigned char*>(at_),
                                           reinterpret_cast<const unsigned char*>(end_));
    if (length == 0) return give_up();
    out.append(at_, length);
    at_ += length;
  }
}

bool JsonReader::read_escape(std::string& out) {
  if (at_ == end_) return give_up();
  const char c = *at_++;
  switch (c) {
    case '"': out += '"'; return true;
    case '\\': out += '\\'; return true;
    case '/': out += '/'; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'u': break;
    default: return give_up();
  }
  auto unit = [&](std::uint32_t& value) {
    if (end_ - at_ < 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = hex_value(at_[i]);
      if (h < 0) return false;
      value = value * 16 + std::uint32_t(h);
    }
    at_ += 4;
    return true;
  };
  std::uint32_t cp = 0;
  if (!unit(cp)) return give_up();
  // A low surrogate is valid only as the second half of a pair, which the branch below consumes.
  if (cp >= 0xDC00 && cp <= 0xDFFF) return give_up();
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    std::uint32_t low = 0;
    if (end_ - at_ < 2 || at_[0] != '\\' || at_[1] != 'u') return give_up();
    at_ += 2;
    if (!unit(low) || low < 0xDC00 || low > 0xDFFF) return give_up();
    // Each half gives ten bits: D83D and DE00 make 0x10000 + 0xF400 + 0x200 = 0x1F600. The largest
    // pair gives 0x10FFFF.
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  append_utf8(char32_t(cp), out);
  return true;
}

bool JsonReader::read_bool(bool& out) {
  if (failed_) return false;
  skip_space();
  const std::size_t left = std::size_t(end_ - at_);
  // Only the word is matched: in "truex" the x is left for the next member, element or finish call
  // to refuse.
  if (left >= 4 && std::string_view(at_, 4) == "true") {
    at_ += 4;
    out = true;
    return true;
  }
  if (left >= 5 && std::string_view(at_, 5) == "false") {
    at_ += 5;
    out = false;
    return true;
  }
  return give_up();
}

bool JsonReader::read_null() {
  if (failed_) return false;
  skip_space();
  if (std::size_t(end_ - at_) >= 4 && std::string_view(at_, 4) == "null") {
    at_ += 4;
    return true;
  }
  return give_up();
}

bool JsonReader::read_integer(std::int64_t& out) {
  if (failed_) return false;
  skip_space();
  const bool negative = at_ != end_ && *at_ == '-';
  if (negative) ++at_;
  const char* digits = at_;
  std::uint64_t value = 0;  // past 18 digits it may wrap: given up below
  while (at_ != end_ && *at_ >= '0' && *at_ <= '9') value = value * 10 + std::uint64_t(*at_++ - '0');
  const std::size_t count = std::size_t(at_ - digits);
  // Eighteen digits stay below 10^18, which fits a signed 64-bit integer with either sign. A lone
  // minus has no digits, and 07 is no JSON number.
  if (count == 0 || count > 18 || (digits[0] == '0' && count > 1)) return give_up();
  if (at_ != end_ && (*at_ == '.' || *at_ == 'e' || *at_ == 'E')) return give_up();
  if (negative && value == 0) return give_up();  // the parse keeps -0 as a signed integer
  out = negative ? -std::int64_t(value) : std::int64_t(value);
  return true;
}

bool JsonReader::finish() {
  if (failed_) return false;
  skip_space();
  return at_ == end_ || give_up();
}

}  // namespace kv
