// Matching of BOQ lines by their words and units: the word sets, the unit
// keys, the likeness of two lines, and the indexed ranking of a pool, which
// must agree with scoring every entry in turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "domain/pricing/rate_matching.hpp"

namespace kv::pricing {
namespace {

std::set<std::string> sorted(const TokenSet& tokens) { return {tokens.begin(), tokens.end()}; }

TEST(MatchTokens, WordsAreLowerCasedRunsWithoutShortRunsStopWordsOrTrailingS) {
  struct Case {
    std::string text;
    std::set<std::string> tokens;
  };
  const std::vector<Case> cases = {
      {"Excavation in trenches not exceeding 1.5m deep", {"excavation", "trenche", "5m", "deep"}},
      {"Trench excavation 1.5m deep", {"trench", "excavation", "5m", "deep"}},
      {"bars glass class", {"bar", "gla", "cla"}},
      {"ss", {}},
      {"ts", {"t"}},
      {"is", {"i"}},
      {"as", {}},
      {"ons", {"on"}},  // the stop word is looked for before the "s" goes
      {"Concrete, CONCRETE; concrete", {"concrete"}},
      {"of the and - / a 1 ( )", {}},
      {"", {}},
      {"é x", {"é"}},
      {"Béton ARMÉ, 30MPa: walls", {"béton", "armé", "30mpa", "wall"}},                               // one letter of two bytes is long enough
      {"m² and m³", {"m²", "m³"}},                   // superscripts are numbers
      {"ΟΔΟΣ", {"\u03bf\u03b4\u03bf\u03c2"}},       // final sigma
      {"混凝土 C30", {"混凝土", "c30"}},
      {"Half-brick wall (type 2)", {"half", "brick", "wall", "type"}},
  };
  for (const Case& c : cases) EXPECT_EQ(sorted(match_tokens(c.text)), c.tokens) << c.text;
}

// ASCII text is cut by a reader of its own, a word at a time: it gives the
// words, and the dictionary the ids, that the full Unicode reading gives.
TEST(MatchTokens, AsciiTextReadsAsTheFullUnicodeReadingReadsIt) {
  std::mt19937 gen(3);
  const std::vector<std::string> pieces = {"The", "INCLUDING", "exceedings", "of", "ons", "s", "ss", "0", "1.5m", "200MM",
                                           " ", ",", ".", "-", "\t", "\x01", "~", "_", "\x7f", "/"};
  auto word = [&] {
    std::string out;
    const int n = 1 + int(gen() % 24);  // over the eight and sixteen bytes a word is read by
    for (int i = 0; i < n; ++i) out += char((gen() % 2 ? 'a' : 'A') + gen() % 26);
    return out;
  };
  TokenDictionary dictionary;
  for (int i = 0; i < 2000; ++i) {
    std::string text;
    const int n = int(gen() % 12);
    for (int k = 0; k < n; ++k) text += gen() % 2 ? word() : pieces[gen() % pieces.size()];
    const std::string unicode = text + " \u00e9";  // one word beyond ASCII: the whole text goes through ICU
    std::set<std::string> expected = sorted(match_tokens(unicode));
    expected.erase("\u00e9");
    EXPECT_EQ(sorted(match_tokens(text)), expected) << text;
    const MatchEntry ascii = dictionary.entry(text, "m"), full = dictionary.entry(unicode, "m");
    EXPECT_EQ(full.tokens.size(), ascii.tokens.size() + 1) << text;
    EXPECT_TRUE(std::includes(full.tokens.begin(), full.tokens.end(), ascii.tokens.begin(), ascii.tokens.end())) << text;
  }
}

TEST(NormaliseUnit, CleanedFormsMapToTheSevenKeys) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Cu.M", "m3"}, {"m³", "m3"},     {"cum", "m3"},      {"M²", "m2"},       {"Sq.m", "m2"},   {"Lin. m", "m"},
      {"RM", "m"},    {"tonne", "t"},   {"Tons", "t"},      {"kgs", "kg"},      {"Nr", "no"},     {"nos.", "no"},
      {"PCS", "no"},  {"each", "no"},   {" EA ", "no"},     {"Lump Sum", "ls"}, {"Item", "ls"},   {"L.S.", "ls"},
      {"sq. ft", "sqft"}, {"tonnes", "tonnes"}, {"", ""},   {"m\t3", "m\t3"},
  };
  for (const auto& [unit, key] : cases) EXPECT_EQ(normalise_unit(unit), key) << unit;
}

TEST(DescriptionSimilarity, SharedOverUnionHalvedForOtherUnitsThenRounded) {
  struct Case {
    std::string a, unit_a, b, unit_b;
    int expected;
  };
  const std::vector<Case> cases = {
      {"Excavation in trenches not exceeding 1.5m deep", "m3", "Trench excavation 1.5m deep", "Cu.M", 60},
      {"Blockwork 200mm thick", "m2", "Blockwork 200mm thick", "m", 50},
      {"Supply and fix door D1", "nr", "Supply and install door D1", "Each", 60},
      {"alpha beta gamma delta", "m", "alpha epsilon zeta eta theta", "m", 13},
      {"alpha beta", "m", "alpha gamma", "m2", 17},  // 33.3 halved, not 33 halved to 16.5
      {"alpha beta gamma delta epsilon", "m", "alpha beta gamma zeta eta theta", "m", 38},
      {"alpha beta gamma delta", "m", "alpha", "kg", 13},  // 25 halved: 12.5 rounds up
      {"Blockwork 200mm thick", "m2", "blockwork, 200MM thick", "sqm", 100},
      {"ΟΔΟΣ", "", "\u03bf\u03b4\u03bf\u03c2", "", 100},
      {"the and of", "m", "the and of", "m", 0},
      {"", "", "", "", 0},
      {"concrete", "m3", "formwork", "m3", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(description_similarity(c.a, c.unit_a, c.b, c.unit_b), c.expected) << c.a << " / " << c.b;
    EXPECT_EQ(description_similarity(c.b, c.unit_b, c.a, c.unit_a), c.expected) << c.b << " / " << c.a;
  }
}

TEST(MatchIndex, AgreesWithTheWalkAndKeepsPoolOrderOnTies) {
  const std::vector<std::string> words = {"concrete", "wall", "slab", "beam", "column", "formwork", "rebar",
                                          "excavation", "trench", "fill", "blockwork", "plaster", "paint", "tile"};
  const std::vector<std::string> units = {"m3", "Cu.M", "m2", "m", "kg", "nr"};
  std::mt19937 gen(7);
  TokenDictionary dictionary;
  std::vector<std::pair<std::string, std::string>> texts;
  auto entry = [&] {
    std::string text;
    const int n = 1 + static_cast<int>(gen() % 4);
    for (int i = 0; i < n; ++i) text += words[gen() % words.size()] + " ";
    texts.emplace_back(text, units[gen() % units.size()]);
    return dictionary.entry(texts.back().first, texts.back().second);
  };
  std::vector<MatchEntry> pool;
  for (int i = 0; i < 400; ++i) pool.push_back(entry());
  const std::vector<std::pair<std::string, std::string>> pool_texts = texts;
  const MatchIndex index(pool);
  for (int i = 0; i < 200; ++i) {
    const MatchEntry item = entry();
    for (int min : {1, 30, 60}) {
      const std::vector<MatchHit> hits = index.best(item, min, 3);
      EXPECT_EQ(hits, index.best_by_walk(item, min, 3)) << i << " at " << min;
      // The confidences are those of the texts themselves.
      for (const MatchHit& hit : hits) {
        const auto& [d, u] = pool_texts[hit.position];
        EXPECT_EQ(hit.confidence, description_similarity(texts.back().first, texts.back().second, d, u));
      }
    }
  }

  // Equal confidences come in pool order; nothing below the minimum.
  TokenDictionary small;
  const MatchIndex ties({small.entry("slab", "m3"), small.entry("wall slab", "m3"), small.entry("slabs", "cum"),
                         small.entry("slab", "m2")});
  const MatchEntry slab = small.entry("Slab", "M3");
  EXPECT_EQ(ties.best(slab, 1, 3), (std::vector<MatchHit>{{0, 100}, {2, 100}, {1, 50}}));
  EXPECT_EQ(ties.best(slab, 51, 3), (std::vector<MatchHit>{{0, 100}, {2, 100}}));
  EXPECT_TRUE(ties.best(small.entry("the", "m3"), 1, 3).empty());
  EXPECT_TRUE(ties.best(small.entry("brand new words", "m3"), 1, 3).empty());
}

// Pools of other shapes: a few words in nearly every entry beside rare ones,
// long descriptions, items with words the pool lacks, minimums up to beyond
// 100, and limits from one to more than the pool keeps.
TEST(MatchIndex, AgreesWithTheWalkOnPoolsOfEveryShape) {
  struct Shape {
    const char* what;
    int vocabulary;       // distinct words of the items
    int pool_vocabulary;  // of them, the words the pool's entries draw on
    int common;           // of them, the words drawn a third of the time
    int min_words, max_words;
    int entries;
  };
  const Shape shapes[] = {
      {"a few words shared by all", 6, 6, 3, 1, 4, 300},
      {"common words beside a long rare tail", 400, 400, 5, 3, 9, 600},
      {"long descriptions", 60, 60, 4, 8, 20, 300},
      {"single words", 30, 30, 0, 1, 1, 200},
      {"words the pool lacks", 200, 100, 2, 2, 6, 150},
  };
  const std::vector<std::string> units = {"m3", "Cu.M", "m2", "sqm", "m", "nr", "kg", "LS"};
  for (const Shape& shape : shapes) {
    std::mt19937 gen(11);
    auto text = [&](int vocabulary) {
      std::string out;
      const int n = shape.min_words + static_cast<int>(gen() % unsigned(shape.max_words - shape.min_words + 1));
      for (int i = 0; i < n; ++i) {
        const bool common = shape.common > 0 && gen() % 3 == 0;
        const unsigned word = common ? gen() % unsigned(shape.common) : gen() % unsigned(vocabulary);
        out += "w" + std::to_string(word) + "x ";
      }
      return out;
    };
    // The pool's lines as suggestions add them, their ids in text order.
    TokenDictionary dictionary;
    MatchPool pool;
    std::vector<std::pair<std::string, std::string>> texts;
    for (int i = 0; i < shape.entries; ++i) {
      std::string description = text(shape.pool_vocabulary);
      texts.emplace_back(std::move(description), units[gen() % units.size()]);
      dictionary.add(texts.back().first, texts.back().second, pool);
    }
    const MatchIndex index(std::move(pool));
    for (int i = 0; i < 120; ++i) {
      const std::string description = text(shape.vocabulary);
      const std::string unit = units[gen() % units.size()];
      const MatchEntry item = dictionary.entry(description, unit);
      for (int min : {0, 1, 20, 30, 45, 50, 51, 67, 90, 100, 101}) {
        for (std::size_t limit : {std::size_t(1), std::size_t(3), std::size_t(1000)}) {
          const std::vector<MatchHit> hits = index.best(item, min, limit);
          EXPECT_EQ(hits, index.best_by_walk(item, min, limit))
              << shape.what << ", item " << i << " at " << min << ", limit " << limit;
          // The confidences are those of the texts themselves.
          for (std::size_t h = 0; h < std::min<std::size_t>(hits.size(), 3); ++h) {
            const auto& [d, u] = texts[hits[h].position];
            EXPECT_EQ(hits[h].confidence, description_similarity(description, unit, d, u)) << shape.what << ", item " << i;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace kv::pricing
