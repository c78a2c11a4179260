/*
 * Picks key terms out of contract text with a fixed table of regular expressions and turns each
 * hit into a normalised string. find_contract_particulars walks the table row by row and, for each
 * row, the pages in order, stopping at the first acceptable match. The captured groups then go
 * through value_of, which hands periods to days_value and dates to date_value. The helpers keep no
 * state between calls; the compiled patterns are the only shared data, built on first use and
 * read-only afterwards.
 */
#include "import/ai/contract_particulars.hpp"

#include <array>
#include <charconv>
#include <cstdio>
#include <memory>
#include <chrono>
#include <optional>

#include <re2/re2.h>

#include "base/utf8_chars.hpp"

namespace kv::import {

namespace {

enum class Kind { Pct, Days, Date, Money };

// One row of the table. Group 1 of the pattern must capture the value; for Kind::Days, group 2
// captures the unit.
struct ParticularDef {
  std::string_view key;
  std::string_view label;
  Kind kind;
  std::string_view pattern;
  bool not_of_a_limit = false;  // a match that states a limit ("limit of retention") is not this one
};

// Row order is the order of the results, and the row number also indexes the compiled patterns.
// The bounded lazy gaps between keyword and number keep a keyword from pairing with a figure far
// away in the text; in the percentage rows the gap may not cross another digit or "%" either.
constexpr std::array<ParticularDef, 11> kDefs{{
    {"retention_limit_pct", "Limit of retention", Kind::Pct,
     R"(limit\s+of\s+retention(?:\s+money)?[^%\d]{0,80}?(\d+(?:\.\d+)?)\s*%)"},
    {"retention_pct", "Retention", Kind::Pct,
     R"((?:percentage\s+of\s+retention|retention(?:\s+money)?)(?:\s+(?:shall\s+be|of|at|is))?[^%\d]{0,40}?(\d+(?:\.\d+)?)\s*%)",
     true},
    {"advance_pct", "Advance payment", Kind::Pct, R"(advance\s+payment[^%\d]{0,80}?(\d+(?:\.\d+)?)\s*%)"},
    {"recovery_pct", "Advance recovery", Kind::Pct,
     R"((?:repayment|recovery|amortisation|amortization)[^%\d]{0,100}?(\d+(?:\.\d+)?)\s*%)"},
    {"vat_pct", "VAT", Kind::Pct, R"((?:value\s+added\s+tax|vat)[^%\d]{0,40}?(\d+(?:\.\d+)?)\s*%)"},
    {"dlp", "Defects period", Kind::Days,
     R"((?:defects\s+(?:notification|liability)\s+period)[^\d]{0,60}?(\d+)\s*(days?|months?|years?))"},
    {"time_for_completion", "Time for completion", Kind::Days,
     R"(time\s+for\s+completion[^\d]{0,60}?(\d+)\s*(days?|months?|weeks?))"},
    {"commencement", "Commencement date", Kind::Date,
     R"(commencement\s+date[^\d]{0,40}?(\d{1,2}[/\-.]\d{1,2}[/\-.]\d{4}|\d{4}-\d{2}-\d{2}|\d{1,2}\s+[A-Za-z]+\s+\d{4}))"},
    {"delay_damages", "Delay damages per day", Kind::Money,
     R"((?:delay|liquidated)\s+damages[^\d]{0,80}?([\d,]+(?:\.\d+)?)\s*(?:[A-Z]{3}\s*)?(?:per|/)\s*day)"},
    {"contract_sum", "Contract price", Kind::Money,
     R"((?:accepted\s+contract\s+amount|contract\s+(?:price|sum|value))[^\d]{0,60}?([\d,]{4,}(?:\.\d+)?))"},
    {"payment_days", "Period for payment (days)", Kind::Days,
     R"((?:period\s+for\s+payment|payment\s+within)[^\d]{0,60}?(\d+)\s*(days?))"},
}};

// The table compiled once per process (a function-local static: its
// initialisation is safe when several threads reach it together), then shared read-only.
struct Compiled {
  // Held by pointer because an RE2 object can be neither copied nor moved, which a growing vector
  // would require.
  std::vector<std::unique_ptr<RE2>> patterns;
  Compiled() {
    for (const ParticularDef& def : kDefs) {
      // The prefix makes every pattern ignore case and lets "." match a line feed, so the table
      // entries need no flags of their own.
      patterns.push_back(std::make_unique<RE2>("(?is)" + std::string(def.pattern)));
    }
  }
};

const Compiled& compiled() {
  static const Compiled table;
  return table;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Runs of white space as one space, none at either end, then the first 160 characters.
std::string snippet_of(std::string_view text) {
  std::string flat;
  bool gap = false;
  for (char c : trim(text)) {
    if (is_space(c)) {
      gap = true;
      continue;
    }
    // The space is added only when another visible character follows, so a run of any length
    // yields exactly one.
    if (gap) flat += ' ';
    gap = false;
    flat += c;
  }
  return std::string(first_chars(flat, 160));
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

// Converts a count and its unit to days by the start of the unit word, so singular and plural both
// fit: "6" and "Months" give 6 × 30 = "180". An empty or unlisted unit counts as days.
std::string days_value(std::string_view number, std::string_view unit) {
  std::int64_t n = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
  // A number too large for 64 bits, or one with characters left over, becomes 0 rather than a
  // partial value.
  if (ec != std::errc() || end != number.data() + number.size()) n = 0;
  const std::string u = lowered(unit.empty() ? std::string_view("days") : unit);
  std::int64_t factor = 1;
  if (u.starts_with("month")) factor = 30;
  else if (u.starts_with("year")) factor = 365;
  else if (u.starts_with("week")) factor = 7;
  std::int64_t days = 0;
  if (__builtin_mul_overflow(n, factor, &days)) days = 0;  // a period no 64-bit count holds
  return std::to_string(days);
}

// Whole digits, all of them, with a digit count in [min, max].
std::optional<int> digits(std::string_view s, std::size_t min, std::size_t max) {
  // The length limit also protects the arithmetic below: callers ask for at most four digits, so
  // the int cannot overflow.
  if (s.size() < min || s.size() > max) return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Formats a date only if the calendar has it: 29 February 2024 passes, while 29 February 2023 and
// 31 April give nullopt. The buffer fits exactly ten characters and the terminator, so the year
// must have no more than four digits, as the callers ensure.
std::optional<std::string> real_day(int y, int m, int d) {
  const std::chrono::year_month_day day{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(m)},
                                        std::chrono::day{static_cast<unsigned>(d)}};
  if (m < 1 || m > 12 || d < 1 || d > 31 || !day.ok()) return std::nullopt;
  char out[11];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d", y, m, d);
  return std::string(out);
}

// The parts are views into `s`, which must outlive them. Empty parts are kept, and a text without
// the separator comes back as one part.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t begin = 0;
  while (true) {
    const std::size_t at = s.find(sep, begin);
    parts.push_back(s.substr(begin, at == std::string_view::npos ? std::string_view::npos : at - begin));
    if (at == std::string_view::npos) break;
    begin = at + 1;
  }
  return parts;
}

constexpr std::array<std::string_view, 12> kMonths{"january", "february", "march",     "april",   "may",      "june",
                                                   "july",    "august",   "september", "october", "november", "december"};

// An English month name, full or its first three letters, any case (our own
// table: the process locale's month names play no part).
std::optional<int> month_of(std::string_view name) {
  const std::string n = lowered(name);
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (n == kMonths[i] || n == kMonths[i].substr(0, 3)) return static_cast<int>(i + 1);
  }
  return std::nullopt;
}

// Tries year-month-day, then day-month-year, then day, month name and year. Numeric dates ending
// in the year are read day first, so "03/04/2025" becomes 2025-04-03, not 4 March. When no reading
// gives a real date, the text is returned as it came.
std::string date_value(std::string_view text) {
  const std::string_view trimmed = trim(text);
  std::string dashed(trimmed);
  for (char& c : dashed) {
    if (c == '.' || c == '/') c = '-';
  }
  const std::vector<std::string_view> parts = split(dashed, '-');
  if (parts.size() == 3) {
    auto y = digits(parts[0], 4, 4), m = digits(parts[1], 1, 2), d = digits(parts[2], 1, 2);
    if (y && m && d) {
      if (auto day = real_day(*y, *m, *d)) return *day;
    }
    // All three variables are reassigned, so nothing from the failed year-first reading carries
    // over.
    d = digits(parts[0], 1, 2), m = digits(parts[1], 1, 2), y = digits(parts[2], 4, 4);
    if (y && m && d) {
      if (auto day = real_day(*y, *m, *d)) return *day;
    }
  }
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < trimmed.size()) {
    while (i < trimmed.size() && is_space(trimmed[i])) ++i;
    const std::size_t begin = i;
    while (i < trimmed.size() && !is_space(trimmed[i])) ++i;
    if (i > begin) words.push_back(trimmed.substr(begin, i - begin));
  }
  // Reached for forms such as "1 March 2025", which has no separators and so gave a single part
  // above. A spelling month_of does not know, such as "Sept", falls through to the original text.
  if (words.size() == 3) {
    auto d = digits(words[0], 1, 2), m = month_of(words[1]), y = digits(words[2], 4, 4);
    if (y && m && d) {
      if (auto day = real_day(*y, *m, *d)) return *day;
    }
  }
  return std::string(text);
}

std::string value_of(Kind kind, std::string_view first, std::string_view second) {
  switch (kind) {
    case Kind::Pct:
      return std::string(first);
    case Kind::Money: {
      std::string out;
      // Only the thousands separators go; "1,250,000.50" becomes "1250000.50" and the decimals
      // stay as written.
      for (char c : first) {
        if (c != ',') out += c;
      }
      return out;
    }
    case Kind::Days:
      return days_value(first, second);
    case Kind::Date:
      return date_value(first);
  }
  return std::string(first);
}

// Whether the match at [begin, end) of the text states a limit: its words
// follow "limit of" (as in "the Limit of Retention shall be 5 %") or name one
// ("retention limit 5 %").
bool states_a_limit(std::string_view text, std::size_t begin, std::size_t end) {
  // Covers a limit named inside the match itself; the steps below look at the words just before
  // it.
  if (lowered(text.substr(begin, end - begin)).find("limit") != std::string::npos) return true;
  std::string_view before = text.substr(0, begin);
  while (!before.empty() && is_space(before.back())) before.remove_suffix(1);
  // Reads backwards from the match. For "Limit of Retention 5 %" the match starts at "Retention",
  // so the text before it ends in "of", then white space, then "limit", and the result is true.
  if (before.size() < 2 || lowered(before.substr(before.size() - 2)) != "of") return false;
  before.remove_suffix(2);
  // White space must precede "of"; otherwise the end of a word such as "proof" would pass for it.
  if (before.empty() || !is_space(before.back())) return false;
  while (!before.empty() && is_space(before.back())) before.remove_suffix(1);
  return before.size() >= 5 && lowered(before.substr(before.size() - 5)) == "limit";
}

}  // namespace

std::vector<FoundParticular> find_contract_particulars(const std::vector<std::string>& pages) {
  const Compiled& table = compiled();
  std::vector<FoundParticular> found;
  for (std::size_t row = 0; row < kDefs.size(); ++row) {
    const RE2& re = *table.patterns[row];
    const int groups = re.NumberOfCapturingGroups() + 1;
    // One slot for the whole match, at index 0, plus one for each capturing group.
    std::vector<re2::StringPiece> sub(static_cast<std::size_t>(groups));
    for (std::size_t page = 0; page < pages.size(); ++page) {
      const re2::StringPiece text(pages[page].data(), pages[page].size());
      // The first match on the page, past those that state a limit where the row is not one.
      bool matched = false;
      // Searches again after each rejected match, so a limit clause early on the page does not
      // hide the actual retention rate further down.
      for (std::size_t from = 0; from <= text.size();) {
        if (!re.Match(text, from, text.size(), RE2::UNANCHORED, sub.data(), groups)) break;
        const auto begin = static_cast<std::size_t>(sub[0].data() - text.data());
        if (!kDefs[row].not_of_a_limit || !states_a_limit(pages[page], begin, begin + sub[0].size())) {
          matched = true;
          break;
        }
        // Resumes one byte after the start of the rejected match, not after its end, so a match
        // beginning inside it is still found. `from` grows on each pass, which ends the loop.
        from = begin + 1;
      }
      if (!matched) continue;
      // Gives an empty view for a group the pattern lacks or that took no part; percentage, money
      // and date rows have no group 2.
      auto group = [&](std::size_t i) {
        return i < sub.size() && sub[i].data() != nullptr ? std::string_view(sub[i].data(), sub[i].size())
                                                          : std::string_view();
      };
      found.push_back(FoundParticular{.key = std::string(kDefs[row].key),
                                      .label = std::string(kDefs[row].label),
                                      .value = value_of(kDefs[row].kind, group(1), group(2)),
                                      .page = static_cast<std::uint32_t>(page + 1),
                                      .snippet = snippet_of(group(0))});
      // Later pages are not searched once a row has its result.
      break;
    }
  }
  return found;
}

}  // namespace kv::import
