#pragma once
// Matching BOQ lines by wording and unit: the significant words of a
// description, the canonical key of a unit, the likeness of two lines from 0
// to 100, and the ranking of a pool of priced lines against one item through
// an index from word to pool entries. Pure: no state, no failure.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kv::pricing {

using TokenSet = std::unordered_set<std::string>;

// The full Unicode lower-case mapping (final sigma included, "İ" to "i̇");
// invalid UTF-8 becomes U+FFFD.
std::string lower_case_full(std::string_view text);

// The significant words: the text lower-cased (full Unicode mapping, final
// sigma included), split into runs of letters and numbers, runs under 2 UTF-8
// bytes and the stop words dropped, then every trailing "s" removed (a run of
// only "s" is dropped). The empty text gives the empty set.
TokenSet match_tokens(std::string_view text);

// Trimmed, lower-cased, without "." and U+0020, then the canonical key of the
// seven ("m3", "m2", "m", "t", "kg", "no", "ls") or the cleaned text itself.
std::string normalise_unit(std::string_view unit);

// 100 × shared ÷ union of the two word sets, halved when the unit keys
// differ, rounded once (halves away from zero). 0 when either set is empty.
std::int32_t token_similarity(const TokenSet& a, const TokenSet& b, bool same_unit);
std::int32_t description_similarity(std::string_view description_a, std::string_view unit_a,
                                    std::string_view description_b, std::string_view unit_b);

// One line to match: the ids of its words (sorted, no repeats) and of its
// unit key, both from one TokenDictionary.
struct MatchEntry {
  std::vector<std::uint32_t> tokens;
  std::uint32_t unit = 0;
};

// Words and unit keys as small numbers, so that a pool is indexed and
// compared without hashing strings again; one dictionary per call.
class TokenDictionary {
 public:
  // The entry of a description (its match_tokens) and a unit (its normalise_unit).
  MatchEntry entry(std::string_view description, std::string_view unit);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  using Ids = std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>>;
  static std::uint32_t id_of(Ids& ids, std::string_view text);

  // The words by id, found through a table open by hash: a pool's every word
  // is looked up here, so without a node or a division per look-up.
  class Words {
   public:
    std::uint32_t id_of(std::string_view word);

   private:
    static constexpr std::uint32_t kFree = 0xffffffff;
    struct Slot {
      std::size_t hash = 0;
      std::uint32_t id = kFree;
    };
    void grow();
    std::vector<Slot> slots_;  // a power of two of them, at most half taken
    std::vector<std::string> words_;
  };
  Words tokens_;
  Ids units_;
  Ids unit_texts_;  // a unit as written: the id of its key
};

// A pool entry kept for an item: its position in the pool and its confidence.
struct MatchHit {
  std::size_t position = 0;
  std::int32_t confidence = 0;
  bool operator==(const MatchHit&) const = default;
};

// The pool with an index from each word to the entries that hold it, so that
// only entries sharing a word with an item are scored. Built once per call
// and asked from one thread at a time (best() keeps its counters here).
class MatchIndex {
 public:
  explicit MatchIndex(std::vector<MatchEntry> entries);

  // The best `limit` entries at `min_confidence` or above, highest first;
  // equal confidences in pool order (as a stable sort of the pool would give).
  std::vector<MatchHit> best(const MatchEntry& item, std::int32_t min_confidence, std::size_t limit) const;

  // The same by scoring every entry in turn: the plain walk the index must agree with.
  std::vector<MatchHit> best_by_walk(const MatchEntry& item, std::int32_t min_confidence, std::size_t limit) const;

  std::size_t size() const { return entries_.size(); }

 private:
  // What scoring reads of an entry, side by side for the thousands an item touches.
  struct Shape {
    std::uint32_t tokens = 0;
    std::uint32_t unit = 0;
  };
  std::vector<MatchEntry> entries_;
  std::vector<Shape> shapes_;  // by entry
  std::vector<std::vector<std::uint32_t>> postings_;  // by word id: the entries holding it
  mutable std::vector<std::uint32_t> shared_;  // per entry, scratch of best()
};

}  // namespace kv::pricing
