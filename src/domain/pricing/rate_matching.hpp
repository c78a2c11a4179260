#pragma once
// Matching BOQ lines by wording and unit: the significant words of a
// description, the canonical key of a unit, the likeness of two lines from 0
// to 100, and the ranking of a pool of priced lines against one item through
// an index from word to pool entries. Pure: no state, no failure.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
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

// Lines to match side by side, each line's word ids end to end: a pool of
// 100,000 lines takes a few allocations, not one a line.
class MatchPool {
 public:
  MatchPool() = default;
  explicit MatchPool(const std::vector<MatchEntry>& entries);

  // Room for `lines` lines of `tokens` word ids in all.
  void reserve(std::size_t lines, std::size_t tokens) {
    tokens_.reserve(tokens);
    starts_.reserve(lines + 1);
    units_.reserve(lines);
  }
  void push_back(const MatchEntry& entry) { add(entry.tokens, entry.unit); }
  // A line of the word ids (no repeats, in any order) and the unit id.
  void add(std::span<const std::uint32_t> tokens, std::uint32_t unit);

  std::size_t size() const { return units_.size(); }
  std::span<const std::uint32_t> tokens(std::size_t line) const {
    return {tokens_.data() + starts_[line], starts_[line + 1] - starts_[line]};
  }
  std::uint32_t unit(std::size_t line) const { return units_[line]; }

 private:
  std::vector<std::uint32_t> tokens_;
  std::vector<std::size_t> starts_{0};  // by line, where its words begin; one more than the lines
  std::vector<std::uint32_t> units_;
};

// Words and unit keys as small numbers, so that a pool is indexed and
// compared without hashing strings again; one dictionary per call.
class TokenDictionary {
 public:
  // The entry of a description (its match_tokens) and a unit (its normalise_unit).
  MatchEntry entry(std::string_view description, std::string_view unit);
  // The same entry added as the pool's last line (its ids not put in order).
  void add(std::string_view description, std::string_view unit, MatchPool& pool);

 private:
  // A text's hash and its first sixteen bytes (zeros past its end): with its
  // size, they settle whether two texts of up to sixteen bytes are the same.
  struct Key {
    std::size_t hash = 0;
    std::uint64_t head[2] = {0, 0};
  };
  // The key of a text that lies in a buffer with slack after it (read eight bytes at a time).
  static Key key_of(std::string_view text);

  // Texts by id, found through a table open by hash whose slots hold the
  // start of each text: a pool's every word is looked up here, mostly
  // without reading the text it names.
  class Texts {
   public:
    // The id of the text, whose key is `key`; the next free id for a text not met before.
    std::uint32_t id_of(std::string_view text, const Key& key);

   private:
    static constexpr std::uint32_t kFree = 0xffffffff;
    struct Slot {
      Key key;
      std::uint32_t size = 0;
      std::uint32_t id = kFree;
    };
    void grow();
    std::vector<Slot> slots_;  // a power of two of them, at most half taken
    std::vector<std::string> texts_;
  };
  Texts tokens_;
  Texts unit_texts_;                        // a unit as written
  std::vector<std::uint32_t> unit_of_text_;  // by unit text: the id of its key
  Texts units_;                             // unit keys

  // The ids of the description's words without repeats, sorted when asked
  // (or when there are more than kCompared), in a buffer each thread keeps.
  static constexpr std::size_t kCompared = 16;
  std::span<const std::uint32_t> token_ids(std::string_view description, bool sorted);
  std::uint32_t unit_id(std::string_view unit);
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
  explicit MatchIndex(MatchPool pool);
  explicit MatchIndex(const std::vector<MatchEntry>& entries) : MatchIndex(MatchPool(entries)) {}

  // The best `limit` entries at `min_confidence` or above, highest first;
  // equal confidences in pool order (as a stable sort of the pool would give).
  std::vector<MatchHit> best(const MatchEntry& item, std::int32_t min_confidence, std::size_t limit) const;

  // The same by scoring every entry in turn: the plain walk the index must agree with.
  std::vector<MatchHit> best_by_walk(const MatchEntry& item, std::int32_t min_confidence, std::size_t limit) const;

  std::size_t size() const { return pool_.size(); }

 private:
  // What scoring reads of an entry, side by side for the thousands an item touches.
  struct Shape {
    std::uint32_t tokens = 0;
    std::uint32_t unit = 0;
  };
  MatchPool pool_;
  std::vector<Shape> shapes_;  // by entry
  // By word id, where its entries begin in `holders_`; one more than the words.
  std::vector<std::uint32_t> starts_;
  std::vector<std::uint32_t> holders_;  // the entries holding each word, word after word
  mutable std::vector<std::uint32_t> shared_;   // per entry, scratch of best()
  mutable std::vector<std::uint32_t> touched_;  // the entries an item touches, scratch of best()
};

}  // namespace kv::pricing
