#include "base/flat_json.hpp"

#include <cstring>

namespace kv {

namespace {

constexpr int kMaxDigits = 18;  // any such integer fits in 64 bits

// The byte an escape letter stands for; 0 for one not taken here.
char escaped_byte(char letter) {
  switch (letter) {
    case '"': return '"';
    case '\\': return '\\';
    case '/': return '/';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return 0;
  }
}

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// Whether any of the eight bytes of v is below n (n at most 0x80).
constexpr bool any_below(std::uint64_t v, unsigned char n) { return ((v - n * kOnes) & ~v & kHighs) != 0; }

// Whether any of the eight bytes of v is a quote, a backslash or a control character.
bool any_special(std::uint64_t v) {
  return any_below(v, 0x20) || any_below(v ^ ('"' * kOnes), 1) || any_below(v ^ ('\\' * kOnes), 1);
}

// Reads a string starting after its opening quote; `at` ends after the closing one.
bool scan_string(std::string_view text, std::size_t& at, std::string_view& raw, bool& escaped) {
  const std::size_t start = at;
  escaped = false;
  // Plain bytes are passed over eight at a time.
  for (std::uint64_t v; at + 8 <= text.size(); at += 8) {
    std::memcpy(&v, text.data() + at, 8);
    if (any_special(v)) break;
  }
  while (at < text.size()) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte == '"') {
      raw = text.substr(start, at - start);
      ++at;
      return true;
    }
    if (byte < 0x20) return false;
    if (byte == '\\') {
      if (at + 1 >= text.size() || escaped_byte(text[at + 1]) == 0) return false;
      escaped = true;
      at += 2;
      continue;
    }
    ++at;
  }
  return false;
}

bool scan_integer(std::string_view text, std::size_t& at, std::int64_t& value) {
  bool negative = false;
  if (at < text.size() && text[at] == '-') {
    negative = true;
    ++at;
  }
  const std::size_t start = at;
  std::int64_t v = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') v = v * 10 + (text[at++] - '0');
  const std::size_t digits = at - start;
  if (digits == 0 || digits > kMaxDigits) return false;
  if (text[start] == '0' && (digits > 1 || negative)) return false;  // leading zero, or -0
  if (at < text.size() && (text[at] == '.' || text[at] == 'e' || text[at] == 'E')) return false;
  value = negative ? -v : v;
  return true;
}

}  // namespace

bool scan_flat_object(std::string_view text, std::vector<FlatMember>& out) {
  out.clear();
  std::size_t at = 0;
  if (text.size() < 2 || text[at++] != '{') return false;
  if (text[at] == '}') return at + 1 == text.size();
  bool ascending = true;
  while (true) {
    if (at >= text.size() || text[at++] != '"') return false;
    FlatMember member;
    bool key_escaped = false;
    if (!scan_string(text, at, member.key, key_escaped) || key_escaped) return false;
    // Keys in ascending order (as this program writes them) cannot repeat;
    // only others are compared with every earlier key.
    if (ascending && !out.empty() && !(out.back().key < member.key)) ascending = false;
    if (!ascending) {
      for (const FlatMember& seen : out) {
        if (seen.key == member.key) return false;
      }
    }
    if (at >= text.size() || text[at++] != ':' || at >= text.size()) return false;
    const char first = text[at];
    if (first == '"') {
      ++at;
      member.kind = FlatMember::Kind::Text;
      if (!scan_string(text, at, member.raw, member.escaped)) return false;
    } else if (first == 'n') {
      if (text.substr(at, 4) != "null") return false;
      at += 4;
    } else if (first == '-' || (first >= '0' && first <= '9')) {
      member.kind = FlatMember::Kind::Integer;
      if (!scan_integer(text, at, member.integer)) return false;
    } else {
      return false;
    }
    out.push_back(member);
    if (at >= text.size()) return false;
    const char next = text[at++];
    if (next == '}') return at == text.size();
    if (next != ',') return false;
  }
}

std::string flat_text(const FlatMember& member) {
  if (!member.escaped) return std::string(member.raw);
  std::string out;
  out.reserve(member.raw.size());
  for (std::size_t i = 0; i < member.raw.size(); ++i) {
    if (member.raw[i] == '\\') out += escaped_byte(member.raw[++i]);
    else out += member.raw[i];
  }
  return out;
}

bool flat_text_equals(const FlatMember& member, std::string_view bytes) {
  if (!member.escaped) return member.raw == bytes;
  std::size_t at = 0;
  for (std::size_t i = 0; i < member.raw.size(); ++i, ++at) {
    char c = member.raw[i];
    if (c == '\\') c = escaped_byte(member.raw[++i]);
    if (at >= bytes.size() || bytes[at] != c) return false;
  }
  return at == bytes.size();
}

}  // namespace kv
