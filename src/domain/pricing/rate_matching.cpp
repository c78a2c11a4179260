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

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_ascii_token_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool is_token_char(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = static_cast<UCharCategory>(u_charType(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_stop_word(std::string_view run) {
  return std::find(kStopWords.begin(), kStopWords.end(), run) != kStopWords.end();
}

// Hands `emit` the token of one run (none for a short run or a stop word).
template <class Emit>
void take_run(std::string_view run, Emit& emit) {
  // Length and stop words are judged before the trailing "s" go.
  if (run.size() >= 2 && !is_stop_word(run)) {
    std::size_t end = run.size();
    while (end > 0 && run[end - 1] == 's') --end;
    if (end > 0) emit(run.substr(0, end));
  }
}

// Calls `emit(token)` for every token of the text, repeats included.
template <class Emit>
void for_each_token(std::string_view text, Emit&& emit) {
  if (text.empty()) return;
  if (is_ascii(text)) {
    // Letters and digits are the token characters of ASCII: each run is cut
    // from the text lower-cased once, into a buffer each thread keeps.
    thread_local std::string lower;
    lower.assign(text);
    for (char& c : lower) c = ascii_lower(c);
    const std::string_view all(lower);
    std::size_t start = 0;
    for (std::size_t i = 0; i <= all.size(); ++i) {
      if (i < all.size() && is_ascii_token_char(all[i])) continue;
      if (i > start) take_run(all.substr(start, i - start), emit);
      start = i + 1;
    }
    return;
  }
  const icu::UnicodeString lower = lower_full(text);
  std::string run;
  for (int32_t i = 0; i < lower.length();) {
    const UChar32 c = lower.char32At(i);
    i += U16_LENGTH(c);
    if (is_token_char(c)) {
      append_utf8(static_cast<char32_t>(c), run);
    } else if (!run.empty()) {
      take_run(run, emit);
      run.clear();
    }
  }
  if (!run.empty()) take_run(run, emit);
}

std::size_t shared_count(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  std::size_t shared = 0;
  for (auto i = a.begin(), j = b.begin(); i != a.end() && j != b.end();) {
    if (*i < *j) {
      ++i;
    } else if (*j < *i) {
      ++j;
    } else {
      ++shared, ++i, ++j;
    }
  }
  return shared;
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
  // ASCII text has the same mapping letter by letter; ICU is only needed beyond it.
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
  }
  std::string out;
  lower_full(text).toUTF8String(out);
  return out;
}

TokenSet match_tokens(std::string_view text) {
  TokenSet out;
  for_each_token(text, [&](std::string_view token) { out.emplace(token); });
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

std::uint32_t TokenDictionary::id_of(Ids& ids, std::string_view text) {
  auto found = ids.find(text);
  if (found != ids.end()) return found->second;
  const auto id = static_cast<std::uint32_t>(ids.size());
  ids.emplace(std::string(text), id);
  return id;
}

std::uint32_t TokenDictionary::Words::id_of(std::string_view word) {
  if (2 * (words_.size() + 1) > slots_.size()) grow();
  const std::size_t hash = std::hash<std::string_view>{}(word);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.id == kFree) {
      slot = {hash, static_cast<std::uint32_t>(words_.size())};
      words_.emplace_back(word);
      return slot.id;
    }
    if (slot.hash == hash && words_[slot.id] == word) return slot.id;
  }
}

void TokenDictionary::Words::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(std::max<std::size_t>(64, 2 * old.size()), Slot{});
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.id == kFree) continue;
    std::size_t i = slot.hash & mask;
    while (slots_[i].id != kFree) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

MatchEntry TokenDictionary::entry(std::string_view description, std::string_view unit) {
  MatchEntry e;
  for_each_token(description, [&](std::string_view token) { e.tokens.push_back(tokens_.id_of(token)); });
  std::sort(e.tokens.begin(), e.tokens.end());
  e.tokens.erase(std::unique(e.tokens.begin(), e.tokens.end()), e.tokens.end());
  // Few units recur over a pool: each text is cleaned once.
  auto known = unit_texts_.find(unit);
  if (known == unit_texts_.end()) known = unit_texts_.emplace(std::string(unit), id_of(units_, normalise_unit(unit))).first;
  e.unit = known->second;
  return e;
}

MatchIndex::MatchIndex(std::vector<MatchEntry> entries) : entries_(std::move(entries)), shared_(entries_.size(), 0) {
  shapes_.reserve(entries_.size());
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    shapes_.push_back({static_cast<std::uint32_t>(entries_[i].tokens.size()), entries_[i].unit});
    for (std::uint32_t token : entries_[i].tokens) {
      if (token >= postings_.size()) postings_.resize(token + 1);
      postings_[token].push_back(static_cast<std::uint32_t>(i));
    }
  }
}

std::vector<MatchHit> MatchIndex::best(const MatchEntry& item, std::int32_t min_confidence, std::size_t limit) const {
  std::vector<MatchHit> hits;
  const std::size_t count = item.tokens.size();
  // A kept entry shares at least `needed` of the item's words: rounding
  // 100 x shared / union up to the minimum takes 200 x shared >= (2 x minimum
  // - 1) x union, and the union holds every word of the item.
  std::size_t needed = 1;
  if (min_confidence >= 1) {
    const std::uint64_t bound = (2 * static_cast<std::uint64_t>(min_confidence) - 1) * count;
    needed = std::max<std::size_t>(1, static_cast<std::size_t>((bound + 199) / 200));
  }
  if (needed > count) return hits;
  // So an entry with none of the item's rarest count - needed + 1 words
  // cannot be kept: only their entries become candidates, and the commoner
  // words only add to the candidates' counts.
  auto held_by = [&](std::uint32_t token) -> std::size_t {
    return token < postings_.size() ? postings_[token].size() : 0;
  };
  std::vector<std::uint32_t> order = item.tokens;
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return held_by(a) != held_by(b) ? held_by(a) < held_by(b) : a < b;
  });
  const std::size_t probed = count - needed + 1;
  std::vector<std::uint32_t> touched;
  for (std::size_t k = 0; k < count; ++k) {
    if (order[k] >= postings_.size()) continue;
    if (k < probed) {
      for (std::uint32_t position : postings_[order[k]]) {
        if (shared_[position]++ == 0) touched.push_back(position);
      }
    } else {
      for (std::uint32_t position : postings_[order[k]]) {
        if (shared_[position] != 0) ++shared_[position];
      }
    }
  }
  for (std::uint32_t position : touched) {
    const std::size_t shared = shared_[position];
    shared_[position] = 0;
    const Shape shape = shapes_[position];
    const std::int32_t confidence = ratio(shared, item.tokens.size() + shape.tokens - shared, item.unit == shape.unit);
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
    const std::size_t shared = shared_count(item.tokens, entry.tokens);
    if (shared == 0) continue;
    const std::int32_t confidence =
        ratio(shared, item.tokens.size() + entry.tokens.size() - shared, item.unit == entry.unit);
    if (confidence >= min_confidence) hits.push_back({i, confidence});
  }
  std::stable_sort(hits.begin(), hits.end(),
                   [](const MatchHit& a, const MatchHit& b) { return a.confidence > b.confidence; });
  if (hits.size() > limit) hits.resize(limit);
  return hits;
}

}  // namespace kv::pricing
