#pragma once
// The services of the rate library and the rate suggestions that other
// families call (the AI rate suggestion); their callers' entries declare
// `boq_pricing` (and `boq` for suggestions).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/command.hpp"
#include "base/result.hpp"
#include "repo/pricing/rate_library.hpp"
#include "repo/record.hpp"

namespace kv::pricing {

// The body of list_rate_library: the live
// rows whose description, code or tags are LIKE "%" + trimmed query + "%"
// (unescaped, so "%" and "_" act), by description in byte order, at most 2000.
Result<std::vector<LibraryRate>> query_rate_library(Call& call, std::string_view query);

// One proposed rate of a suggestion.
struct Candidate {
  std::string source;  // "Rate library · {source}", "Rate library" or "Project {code}"
  std::string code;
  std::string description;
  std::string unit;
  std::string rate;  // decimal text without trailing zeros
  std::int32_t confidence = 0;
};

// One selected BOQ item with its best candidates (0 to 3, best first).
struct Suggestion {
  std::int32_t item_id = 0;
  std::string reference;
  std::string description;
  std::string unit;
  std::string rate;  // as the BOQ view shows it
  std::vector<Candidate> candidates;
};

inline constexpr std::size_t kSuggestedItemLimit = 500;
inline constexpr std::size_t kCandidatesPerItem = 3;

// For
// the project's non-summary items (those named when `item_ids` is given,
// else the unpriced ones), in BOQ order and at most 500, the best three
// entries of the library and of the priced items of the user's other
// projects at `min_confidence` or above (raised to 1). An id that names no
// non-summary item of the project selects nothing, so one such id gives [].
Result<std::vector<Suggestion>> build_rate_suggestions(Call& call, std::int32_t project_id,
                                                       const std::optional<std::vector<std::int32_t>>& item_ids,
                                                       std::int32_t min_confidence);

}  // namespace kv::pricing

namespace kv {

template <>
struct Describe<pricing::Candidate> {
  using T = pricing::Candidate;
  static constexpr std::string_view path = "repo::pricing::Candidate";
  static constexpr auto fields =
      std::tuple{Field{"source", &T::source}, Field{"code", &T::code}, Field{"description", &T::description},
                 Field{"unit", &T::unit},     Field{"rate", &T::rate}, Field{"confidence", &T::confidence}};
};
template <>
struct Describe<pricing::Suggestion> {
  using T = pricing::Suggestion;
  static constexpr std::string_view path = "repo::pricing::Suggestion";
  static constexpr auto fields =
      std::tuple{Field{"itemId", &T::item_id}, Field{"ref", &T::reference}, Field{"description", &T::description},
                 Field{"unit", &T::unit},      Field{"rate", &T::rate},     Field{"candidates", &T::candidates}};
};

}  // namespace kv
