#include "domain/boq/text.hpp"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace kv::boq {

namespace {

// One character of a text: its lower-case code point and where it stands.
struct LoweredChar {
  char32_t lower;
  std::size_t offset;  // byte offset in the source text
  std::size_t length;  // bytes in the source text
};

locale_t utf8_locale() {
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    return l ? l : newlocale(LC_CTYPE_MASK, "C", locale_t(0));
  }();
  return loc;
}

// The code point at `at` and its length; an invalid sequence is one byte,
// mapped into a private range so that it only ever matches itself.
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(at);
  const std::pair<char32_t, std::size_t> invalid{0x110000 + b0, 1};
  if (b0 < 0x80) return {b0, 1};
  std::size_t n;
  char32_t cp;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) n = 2, cp = b0 & 0x1F, min = 0x80;
  else if ((b0 & 0xF0) == 0xE0) n = 3, cp = b0 & 0x0F, min = 0x800;
  else if ((b0 & 0xF8) == 0xF0) n = 4, cp = b0 & 0x07, min = 0x10000;
  else return invalid;
  if (s.size() - at < n) return invalid;
  for (std::size_t i = 1; i < n; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return invalid;
    cp = (cp << 6) | (byte(at + i) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return invalid;
  return {cp, n};
}

char32_t lower(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  if (cp > 0x10FFFF) return cp;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), utf8_locale()));
}

char32_t upper(char32_t cp) {
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') ? cp - 32 : cp;
  if (cp > 0x10FFFF) return cp;
  return static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), utf8_locale()));
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The text with each character through `map` from the `from`-th cased
// letter on (the earlier ones through `before`); bytes that are not UTF-8
// stay as they are.
template <typename Before, typename Map>
std::string recased(std::string_view text, Before before, Map map, int from = 0) {
  std::string out;
  out.reserve(text.size());
  int letters = 0;
  for (std::size_t at = 0; at < text.size();) {
    auto [cp, n] = decode_at(text, at);
    if (cp > 0x10FFFF) {
      out.append(text.substr(at, n));
    } else {
      const bool cased = lower(cp) != upper(cp);
      append_utf8(out, letters < from ? before(cp) : map(cp));
      letters += cased ? 1 : 0;
    }
    at += n;
  }
  return out;
}

// Lower-cased code point by code point: the mapping is one to one, so every
// match in the lowered form names whole characters of the source text.
std::vector<LoweredChar> lowered(std::string_view text) {
  std::vector<LoweredChar> out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    auto [cp, n] = decode_at(text, at);
    out.push_back({lower(cp), at, n});
    at += n;
  }
  return out;
}

}  // namespace

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t at = 0; at < text.size(); ++n) at += decode_at(text, at).second;
  return n;
}

std::optional<std::int32_t> read_int32(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) negative = text[0] == '-', i = 1;
  if (i == text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
    if (value > std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(value);
}

bool is_find_replace_field(std::string_view key) {
  return std::find(kFindReplaceFields.begin(), kFindReplaceFields.end(), key) != kFindReplaceFields.end();
}

std::string replace_in_cell(std::string_view text, std::string_view find, std::string_view replace, bool match_case,
                            bool whole_cell) {
  auto replaced = CellReplacer(std::string(find), std::string(replace), match_case, whole_cell)(text);
  return replaced ? std::move(*replaced) : std::string(text);
}

CellReplacer::CellReplacer(std::string find, std::string replace, bool match_case, bool whole_cell)
    : find_(std::move(find)), replace_(std::move(replace)), match_case_(match_case), whole_cell_(whole_cell) {
  lower_ = recased(replace_, lower, lower);
  upper_ = recased(replace_, upper, upper);
  title_ = recased(replace_, upper, lower, 1);
  bool ascii = true;
  for (const LoweredChar& c : lowered(find_)) {
    wanted_.push_back(c.lower);
    ascii = ascii && c.lower < 0x80;
  }
  if (ascii) {
    for (char32_t c : wanted_) wanted_ascii_.push_back(static_cast<char>(c));
  }
}

std::optional<std::string> CellReplacer::operator()(std::string_view text) const {
  if (find_.empty()) return std::nullopt;
  std::optional<std::string> out;
  if (match_case_ && whole_cell_) {
    if (text == find_) out = replace_;
  } else if (match_case_) {
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(find_, from)) != std::string_view::npos; from = at + find_.size()) {
      if (!out) out.emplace();
      out->append(text.substr(from, at - from)).append(replace_);
    }
    if (out) out->append(text.substr(from));
  } else {
    out = lowered_match(text);
  }
  if (out && *out == text) return std::nullopt;
  return out;
}

// The replacement in the case pattern of the matched text: all lower, all
// upper (two letters or more), a capital and then lower; as typed for a match
// without letters or of mixed case.
const std::string& CellReplacer::cased(std::string_view match) const {
  int letters = 0, uppers = 0, lowers = 0;
  bool first_upper = false;
  for (std::size_t at = 0; at < match.size();) {
    auto [cp, n] = decode_at(match, at);
    at += n;
    const char32_t lo = lower(cp), up = upper(cp);
    if (lo == up) continue;
    const bool is_upper = cp != lo;
    if (letters == 0) first_upper = is_upper;
    ++letters;
    (is_upper ? uppers : lowers) += 1;
  }
  if (letters == 0) return replace_;
  if (lowers == letters) return lower_;
  if (uppers == letters) return letters > 1 ? upper_ : title_;
  if (first_upper && lowers == letters - 1) return title_;
  return replace_;
}

// Without match_case. An ASCII text lowers byte for byte into ASCII, so it
// can hold a match only when the lower-case form of find is ASCII as well.
std::optional<std::string> CellReplacer::lowered_match(std::string_view text) const {
  const bool ascii_text = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii_text) {
    if (wanted_ascii_.empty()) return std::nullopt;
    const std::string_view wanted = wanted_ascii_;
    auto lower_byte = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
    auto matches_at = [&](std::size_t i) {
      for (std::size_t k = 0; k < wanted.size(); ++k)
        if (lower_byte(text[i + k]) != wanted[k]) return false;
      return true;
    };
    if (whole_cell_) {
      if (text.size() == wanted.size() && matches_at(0)) return cased(text);
      return std::nullopt;
    }
    std::optional<std::string> out;
    std::size_t copied = 0;
    for (std::size_t i = 0; i + wanted.size() <= text.size();) {
      if (!matches_at(i)) {
        ++i;
        continue;
      }
      if (!out) out.emplace();
      out->append(text.substr(copied, i - copied)).append(cased(text.substr(i, wanted.size())));
      i += wanted.size();
      copied = i;
    }
    if (out) out->append(text.substr(copied));
    return out;
  }
  const auto cell = lowered(text);
  auto same_at = [&](std::size_t from) {
    if (cell.size() - from < wanted_.size()) return false;
    for (std::size_t i = 0; i < wanted_.size(); ++i)
      if (cell[from + i].lower != wanted_[i]) return false;
    return true;
  };
  if (whole_cell_) {
    if (cell.size() == wanted_.size() && same_at(0)) return cased(text);
    return std::nullopt;
  }
  std::optional<std::string> out;
  std::size_t copied = 0;  // bytes of the source already handled
  for (std::size_t i = 0; i < cell.size();) {
    if (!same_at(i)) {
      ++i;
      continue;
    }
    const LoweredChar& last = cell[i + wanted_.size() - 1];
    if (!out) out.emplace();
    const std::size_t end = last.offset + last.length;
    out->append(text.substr(copied, cell[i].offset - copied)).append(cased(text.substr(cell[i].offset, end - cell[i].offset)));
    copied = end;
    i += wanted_.size();
  }
  if (out) out->append(text.substr(copied));
  return out;
}

}  // namespace kv::boq
