#include "domain/pricing/rate_matching.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>

#include "base/utf8_chars.hpp"
#include "base/utf8_text.hpp"

namespace kv::pricing {

namespace {

constexpr std::array<std::string_view, 22> kStopWords = {
    "as",   "to",   "of",   "in",   "on",    "by",    "the",       "and",      "for", "all", "per",
    "not",  "any",  "etc",  "with", "from",  "into",  "over",      "under",    "other", "including", "exceeding"};

struct UnitForm {
  std::string_view form;
  std::string_view key;
};
constexpr std::array<UnitForm, 27> kUnitForms = {{
    {"m3", "m3"},   {"cum", "m3"},   {"m³", "m3"},    {"cubm", "m3"},    {"m2", "m2"},   {"sqm", "m2"},
    {"m²", "m2"},   {"m", "m"},      {"lm", "m"},     {"rm", "m"},       {"linm", "m"},  {"t", "t"},
    {"ton", "t"},   {"tons", "t"},   {"tonne", "t"},  {"kg", "kg"},      {"kgs", "kg"},  {"no", "no"},
    {"nr", "no"},   {"ea", "no"},    {"nos", "no"},   {"pcs", "no"},     {"each", "no"}, {"ls", "ls"},
    {"sum", "ls"},  {"item", "ls"},  {"lumpsum", "ls"},
}};

// The text with the full Unicode lower-case mapping, context rules (final
// sigma) included; invalid UTF-8 becomes U+FFFD.
icu::UnicodeString lower_full(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  return u;
}

bool is_token_char(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = static_cast<UCharCategory>(u_charType(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_stop_word(std::string_view run) {
  return std::find(kStopWords.begin(), kStopWords.end(), run) != kStopWords.end();
}

void add_run(std::string& run, TokenSet& out) {
  // Length and stop words are judged before the trailing "s" go.
  if (run.size() >= 2 && !is_stop_word(run)) {
    std::size_t end = run.size();
    while (end > 0 && run[end - 1] == 's') --end;
    if (end > 0) {
      run.resize(end);
      out.insert(run);
    }
  }
  run.clear();
}

// Rounds 100 × shared ÷ all (× ½ for other units) to a whole number, halves up.
std::int32_t ratio(std::size_t shared, std::size_t all, bool same_unit) {
  if (shared == 0 || all == 0) return 0;
  const std::uint64_t n = (same_unit ? 100u : 50u) * shared;
  return static_cast<std::int32_t>((2 * n + all) / (2 * all));
}

bool before(const MatchHit& a, const MatchHit& b) {
  return a.confidence != b.confidence ? a.confidence > b.confidence : a.position < b.position;
}

}  // namespace

std::string lower_case_full(std::string_view text) {
  std::string out;
  lower_full(text).toUTF8String(out);
  return out;
}

TokenSet match_tokens(std::string_view text) {
  TokenSet out;
  if (text.empty()) return out;
  const icu::UnicodeString lower = lower_full(text);
  std::string run;
  for (int32_t i = 0; i < lower.length();) {
    const UChar32 c = lower.char32At(i);
    i += U16_LENGTH(c);
    if (is_token_char(c)) {
      append_utf8(static_cast<char32_t>(c), run);
    } else if (!run.empty()) {
      add_run(run, out);
    }
  }
  if (!run.empty()) add_run(run, out);
  return out;
}

std::string normalise_unit(std::string_view unit) {
  std::string cleaned = lower_case_full(trim_unicode(unit));
  std::erase_if(cleaned, [](char c) { return c == '.' || c == ' '; });
  for (const UnitForm& form : kUnitForms) {
    if (form.form == cleaned) return std::string(form.key);
  }
  return cleaned;
}

std::int32_t token_similarity(const TokenSet& a, const TokenSet& b, bool same_unit) {
  if (a.empty() || b.empty()) return 0;
  const TokenSet& small = a.size() <= b.size() ? a : b;
  const TokenSet& large = a.size() <= b.size() ? b : a;
  std::size_t shared = 0;
  for (const std::string& token : small) shared += large.count(token);
  return ratio(shared, a.size() + b.size() - shared, same_unit);
}

std::int32_t description_similarity(std::string_view description_a, std::string_view unit_a,
                                    std::string_view description_b, std::string_view unit_b) {
  const TokenSet a = match_tokens(description_a);
  const TokenSet b = match_tokens(description_b);
  if (a.empty() || b.empty()) return 0;
  return token_similarity(a, b, normalise_unit(unit_a) == normalise_unit(unit_b));
}

MatchIndex::MatchIndex(std::vector<MatchEntry> entries) : entries_(std::move(entries)), shared_(entries_.size(), 0) {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    for (const std::string& token : entries_[i].tokens) postings_[token].push_back(static_cast<std::uint32_t>(i));
  }
}

std::vector<MatchHit> MatchIndex::best(const MatchEntry& item, std::int32_t min_confidence, std::size_t limit) const {
  std::vector<std::uint32_t> touched;
  for (const std::string& token : item.tokens) {
    auto found = postings_.find(token);
    if (found == postings_.end()) continue;
    for (std::uint32_t position : found->second) {
      if (shared_[position]++ == 0) touched.push_back(position);
    }
  }
  std::vector<MatchHit> hits;
  for (std::uint32_t position : touched) {
    const std::size_t shared = shared_[position];
    shared_[position] = 0;
    const MatchEntry& entry = entries_[position];
    const std::int32_t confidence =
        ratio(shared, item.tokens.size() + entry.tokens.size() - shared, item.unit_key == entry.unit_key);
    if (confidence >= min_confidence) hits.push_back({position, confidence});
  }
  if (hits.size() > limit) {
    std::partial_sort(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(limit), hits.end(), before);
    hits.resize(limit);
  } else {
    std::sort(hits.begin(), hits.end(), before);
  }
  return hits;
}

std::vector<MatchHit> MatchIndex::best_by_walk(const MatchEntry& item, std::int32_t min_confidence,
                                               std::size_t limit) const {
  std::vector<MatchHit> hits;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const MatchEntry& entry = entries_[i];
    const bool common = std::any_of(item.tokens.begin(), item.tokens.end(),
                                    [&](const std::string& t) { return entry.tokens.count(t) > 0; });
    if (!common) continue;
    const std::int32_t confidence = token_similarity(item.tokens, entry.tokens, item.unit_key == entry.unit_key);
    if (confidence >= min_confidence) hits.push_back({i, confidence});
  }
  std::stable_sort(hits.begin(), hits.end(),
                   [](const MatchHit& a, const MatchHit& b) { return a.confidence > b.confidence; });
  if (hits.size() > limit) hits.resize(limit);
  return hits;
}

}  // namespace kv::pricing
