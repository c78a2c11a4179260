#include "domain/pricing/rate_matching.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "base/utf8_chars.hpp"
#include "base/utf8_text.hpp"

namespace kv::pricing {

namespace {

// The stop words, judged on a run before its trailing "s" go.
constexpr std::array<std::string_view, 22> kStopWords = {
    "as",   "to",   "of",   "in",   "on",    "by",    "the",       "and",      "for", "all", "per",
    "not",  "any",  "etc",  "with", "from",  "into",  "over",      "under",    "other", "including", "exceeding"};

// Up to the first eight bytes of a text as one number, zeros past its end.
constexpr std::uint64_t packed(std::string_view text) {
  std::uint64_t out = 0;
  for (std::size_t i = 0; i < text.size() && i < 8; ++i) out |= std::uint64_t(static_cast<unsigned char>(text[i])) << (8 * i);
  return out;
}

// The stop words by a slot of the packed first bytes, one word a slot, so
// that a run is judged by one comparison.
constexpr std::size_t stop_slot(std::uint64_t head) { return static_cast<std::size_t>((head * 0x837e955f2a1f50b1ull) >> 59); }
struct StopSlot {
  std::uint64_t head = 0;
  std::string_view word;
};
constexpr std::array<StopSlot, 32> kStopSlots = [] {
  std::array<StopSlot, 32> out{};
  for (std::string_view word : kStopWords) {
    StopSlot& slot = out[stop_slot(packed(word))];
    if (!slot.word.empty()) throw "two stop words share a slot";
    slot = {packed(word), word};
  }
  return out;
}();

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
  // Eight bytes at a time: a high bit anywhere means a byte beyond ASCII.
  std::uint64_t high = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    high |= word;
  }
  for (; i < text.size(); ++i) high |= static_cast<unsigned char>(text[i]);
  return (high & 0x8080808080808080ull) == 0;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_token_char(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = static_cast<UCharCategory>(u_charType(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Texts the words are cut from lie in buffers with this many bytes after
// them, so that reading eight bytes at a time may pass their end.
constexpr std::size_t kSlack = 24;

std::uint64_t load8(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// packed() of the first `size` bytes at p, read as one eight-byte word.
std::uint64_t head_of(const char* p, std::size_t size) {
  if constexpr (std::endian::native != std::endian::little) return packed({p, std::min<std::size_t>(size, 8)});
  const std::uint64_t v = load8(p);
  return size >= 8 ? v : v & ((std::uint64_t(1) << (8 * size)) - 1);
}

// A run at most nine bytes long, with slack after it.
[[gnu::always_inline]] inline bool is_stop_word(std::string_view run) {
  if (run.size() < 2 || run.size() > 9) return false;  // the lengths of the stop words
  const std::uint64_t head = head_of(run.data(), run.size());
  const StopSlot& slot = kStopSlots[stop_slot(head)];
  return slot.head == head && slot.word.size() == run.size() && (run.size() <= 8 || slot.word[8] == run[8]);
}

// Hands `emit` the token of one run with slack after it (none for a short run or a stop word).
template <class Emit>
[[gnu::always_inline]] inline void take_run(std::string_view run, Emit& emit) {
  // Length and stop words are judged before the trailing "s" go.
  if (run.size() >= 2 && !is_stop_word(run)) {
    std::size_t end = run.size();
    while (end > 0 && run[end - 1] == 's') --end;
    if (end > 0) emit(run.substr(0, end));
  }
}

// The text in a buffer each thread keeps, zeros in the slack after it.
std::string_view with_slack(std::string& buffer, std::string_view text) {
  if (buffer.size() < text.size() + kSlack) buffer.resize(std::max(text.size() + kSlack, 2 * buffer.size()));
  if (!text.empty()) std::memcpy(buffer.data(), text.data(), text.size());
  std::memset(buffer.data() + text.size(), 0, kSlack);
  return {buffer.data(), text.size()};
}

// Per byte of a word, its high bit when the byte lies in lo..hi (every byte under 0x80).
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;
std::uint64_t in_range(std::uint64_t v, unsigned char lo, unsigned char hi) {
  return (v + (0x80 - lo) * kOnes) & ~(v + (0x7f - hi) * kOnes) & kHighs;
}

// The runs of ASCII text, eight bytes at a time: the text is copied into a
// buffer each thread keeps, each word of it lower-cased in place, and the
// runs cut at the bytes that are neither letters nor digits (the zero after
// the text among them).
template <class Emit>
void for_each_ascii_token(std::string_view text, Emit& emit) {
  thread_local std::string buffer;
  const std::size_t size = text.size();
  with_slack(buffer, text);
  char* out = buffer.data();
  std::size_t start = 0;
  for (std::size_t i = 0; i <= size; i += 8) {
    std::uint64_t v = load8(out + i);
    const std::uint64_t upper = in_range(v, 'A', 'Z');
    const std::uint64_t word = upper | in_range(v, 'a', 'z') | in_range(v, '0', '9');
    v |= upper >> 2;  // 'A' + 0x20 is 'a'
    std::memcpy(out + i, &v, 8);
    for (std::uint64_t cuts = ~word & kHighs; cuts != 0; cuts &= cuts - 1) {
      const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(cuts)) / 8;
      if (at > start) take_run(std::string_view(out + start, at - start), emit);
      start = at + 1;
    }
  }
}

// Calls `emit(token)` for every token of the text, repeats included; each
// token lies in a buffer with slack after it.
template <class Emit>
void for_each_token(std::string_view text, Emit&& emit) {
  if (text.empty()) return;
  // Letters and digits are the token characters of ASCII.
  if (is_ascii(text)) return for_each_ascii_token(text, emit);
  const icu::UnicodeString lower = lower_full(text);
  std::string run;
  thread_local std::string buffer;
  for (int32_t i = 0; i < lower.length();) {
    const UChar32 c = lower.char32At(i);
    i += U16_LENGTH(c);
    if (is_token_char(c)) {
      append_utf8(static_cast<char32_t>(c), run);
    } else if (!run.empty()) {
      take_run(with_slack(buffer, run), emit);
      run.clear();
    }
  }
  if (!run.empty()) take_run(with_slack(buffer, run), emit);
}

// Rounds 100 × shared ÷ all (× ½ for other units) to a whole number, halves up.
std::int32_t ratio(std::size_t shared, std::size_t all, bool same_unit) {
  if (shared == 0 || all == 0) return 0;
  const std::uint64_t n = (same_unit ? 100u : 50u) * shared;
  return static_cast<std::int32_t>((2 * n + all) / (2 * all));
}

// Whether ratio(shared, all, same_unit) reaches `minimum`, by one multiplication instead of a division.
bool reaches(std::size_t shared, std::size_t all, bool same_unit, std::int32_t minimum) {
  if (minimum <= 0) return true;
  if (shared == 0 || all == 0) return false;
  const std::uint64_t n = (same_unit ? 100u : 50u) * shared;
  return 2 * n + all >= 2 * static_cast<std::uint64_t>(minimum) * all;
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

TokenDictionary::Key TokenDictionary::key_of(std::string_view text) {
  const char* p = text.data();
  const std::size_t size = text.size();
  Key key;
  key.head[0] = head_of(p, size);
  if (size > 8) key.head[1] = head_of(p + 8, size - 8);
  // The two heads are mixed side by side; any bytes beyond them one word after another.
  std::uint64_t h = (key.head[0] ^ size) * 0x9e3779b97f4a7c15ull + (key.head[1] ^ 0xcbf29ce484222325ull) * 0xd6e8feb86659fd93ull;
  for (std::size_t i = 16; i < size; i += 8) {
    h ^= h >> 29;
    h = (h ^ head_of(p + i, size - i)) * 0x9e3779b97f4a7c15ull;
  }
  key.hash = static_cast<std::size_t>(h ^ (h >> 32));
  return key;
}

std::uint32_t TokenDictionary::Texts::id_of(std::string_view text, const Key& key) {
  if (2 * (texts_.size() + 1) > slots_.size()) grow();
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = key.hash & mask;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.id == kFree) {
      slot = {key, static_cast<std::uint32_t>(text.size()), static_cast<std::uint32_t>(texts_.size())};
      texts_.emplace_back(text);
      return slot.id;
    }
    if (slot.key.hash == key.hash && slot.size == text.size() && slot.key.head[0] == key.head[0] &&
        slot.key.head[1] == key.head[1] && (text.size() <= 16 || texts_[slot.id] == text)) {
      return slot.id;
    }
  }
}

void TokenDictionary::Texts::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(std::max<std::size_t>(64, 2 * old.size()), Slot{});
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.id == kFree) continue;
    std::size_t i = slot.key.hash & mask;
    while (slots_[i].id != kFree) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

std::span<const std::uint32_t> TokenDictionary::token_ids(std::string_view description, bool sorted) {
  thread_local std::vector<std::uint32_t> ids;
  ids.clear();
  for_each_token(description, [&](std::string_view token) { ids.push_back(tokens_.id_of(token, key_of(token))); });
  if (sorted || ids.size() > kCompared) {
    std::sort(ids.begin(), ids.end());
    return {ids.data(), static_cast<std::size_t>(std::unique(ids.begin(), ids.end()) - ids.begin())};
  }
  // A few ids lose their repeats by comparing each with those kept, which
  // mostly takes no branch that depends on the ids; a sort would.
  std::size_t kept = 0;
  for (const std::uint32_t id : ids) {
    bool seen = false;
    for (std::size_t j = 0; j < kept; ++j) seen |= ids[j] == id;
    if (!seen) ids[kept++] = id;
  }
  return {ids.data(), kept};
}

std::uint32_t TokenDictionary::unit_id(std::string_view unit) {
  // Few units recur over a pool: each text is cleaned once.
  thread_local std::string buffer;
  const std::uint32_t text = unit_texts_.id_of(unit, key_of(with_slack(buffer, unit)));
  if (text == unit_of_text_.size()) {
    const std::string key = normalise_unit(unit);
    unit_of_text_.push_back(units_.id_of(key, key_of(with_slack(buffer, key))));
  }
  return unit_of_text_[text];
}

MatchEntry TokenDictionary::entry(std::string_view description, std::string_view unit) {
  const std::span<const std::uint32_t> tokens = token_ids(description, true);
  return MatchEntry{{tokens.begin(), tokens.end()}, unit_id(unit)};
}

void TokenDictionary::add(std::string_view description, std::string_view unit, MatchPool& pool) {
  pool.add(token_ids(description, false), unit_id(unit));
}

MatchPool::MatchPool(const std::vector<MatchEntry>& entries) {
  for (const MatchEntry& e : entries) push_back(e);
}

void MatchPool::add(std::span<const std::uint32_t> tokens, std::uint32_t unit) {
  tokens_.insert(tokens_.end(), tokens.begin(), tokens.end());
  starts_.push_back(tokens_.size());
  units_.push_back(unit);
}

MatchIndex::MatchIndex(MatchPool pool) : pool_(std::move(pool)), shared_(pool_.size(), 0) {
  // The holders of each word in one array: counted, then placed, entry by entry.
  shapes_.reserve(pool_.size());
  std::vector<std::uint32_t> held;
  for (std::size_t i = 0; i < pool_.size(); ++i) {
    const std::span<const std::uint32_t> tokens = pool_.tokens(i);
    shapes_.push_back({static_cast<std::uint32_t>(tokens.size()), pool_.unit(i)});
    for (std::uint32_t token : tokens) {
      if (token >= held.size()) held.resize(std::max<std::size_t>(token + 1, 2 * held.size()), 0);
      ++held[token];
    }
  }
  starts_.assign(held.size() + 1, 0);
  for (std::size_t w = 0; w < held.size(); ++w) starts_[w + 1] = starts_[w] + held[w];
  holders_.resize(starts_.back());
  std::vector<std::uint32_t> next(starts_.begin(), starts_.end() - 1);
  for (std::size_t i = 0; i < pool_.size(); ++i) {
    for (std::uint32_t token : pool_.tokens(i)) holders_[next[token]++] = static_cast<std::uint32_t>(i);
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
  const std::size_t words = starts_.size() - 1;
  auto holders = [&](std::uint32_t token) -> std::span<const std::uint32_t> {
    if (token >= words) return {};
    return {holders_.data() + starts_[token], holders_.data() + starts_[token + 1]};
  };
  std::vector<std::uint32_t> order = item.tokens;
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    const std::size_t held_a = holders(a).size(), held_b = holders(b).size();
    return held_a != held_b ? held_a < held_b : a < b;
  });
  const std::size_t probed = count - needed + 1;
  // The counts are kept without a branch on them: an entry goes on the
  // touched list at each count, and the list moves on past it only at its first.
  std::size_t reach = 0;
  for (std::size_t k = 0; k < probed; ++k) reach += holders(order[k]).size();
  if (touched_.size() < reach + 1) touched_.resize(std::max(reach + 1, 2 * touched_.size()));
  std::uint32_t* touched = touched_.data();
  std::size_t kept = 0;
  for (std::size_t k = 0; k < count; ++k) {
    if (k < probed) {
      for (std::uint32_t position : holders(order[k])) {
        touched[kept] = position;
        kept += shared_[position]++ == 0;
      }
    } else {
      for (std::uint32_t position : holders(order[k])) shared_[position] += shared_[position] != 0;
    }
  }
  for (std::uint32_t position : std::span<const std::uint32_t>(touched, kept)) {
    const std::size_t shared = shared_[position];
    shared_[position] = 0;
    const Shape shape = shapes_[position];
    const std::size_t all = count + shape.tokens - shared;
    const bool same_unit = item.unit == shape.unit;
    // Most candidates fall short: only the kept are divided out.
    if (reaches(shared, all, same_unit, min_confidence)) hits.push_back({position, ratio(shared, all, same_unit)});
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
  for (std::size_t i = 0; i < pool_.size(); ++i) {
    const std::span<const std::uint32_t> tokens = pool_.tokens(i);
    std::size_t shared = 0;
    for (std::uint32_t token : tokens) shared += std::binary_search(item.tokens.begin(), item.tokens.end(), token);
    if (shared == 0) continue;
    const std::int32_t confidence =
        ratio(shared, item.tokens.size() + tokens.size() - shared, item.unit == pool_.unit(i));
    if (confidence >= min_confidence) hits.push_back({i, confidence});
  }
  std::stable_sort(hits.begin(), hits.end(),
                   [](const MatchHit& a, const MatchHit& b) { return a.confidence > b.confidence; });
  if (hits.size() > limit) hits.resize(limit);
  return hits;
}

}  // namespace kv::pricing
