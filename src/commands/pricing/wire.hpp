#pragma once
// The rate analyses, the tender and the productivity library on the command
// interface, each record described once beside its struct.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/command.hpp"
#include "base/decimal.hpp"
#include "base/json.hpp"
#include "commands/pricing/pricing.hpp"
#include "repo/pricing/rate_analyses.hpp"
#include "repo/pricing/tenders.hpp"
#include "repo/record.hpp"

namespace kv::pricing {

// A library entry as received; its output is a number text.
struct ProductivityInput {
  std::optional<std::int32_t> id;
  std::string activity;
  std::string unit;
  std::string resource;
  std::string output;
  std::string per;
  std::string notes;
};

}  // namespace kv::pricing

namespace kv {

template <>
struct Describe<pricing::ProductivityInput> {
  using R = pricing::ProductivityInput;
  static constexpr std::string_view path = "repo::pricing::Productivity";
  static constexpr auto fields = std::tuple{Field{"id", &R::id, {.optional = true}},
                                            Field{"activity", &R::activity},
                                            Field{"unit", &R::unit, {.label = "Unit / per"}},
                                            Field{"resource", &R::resource, {.label = "Resource / crew"}},
                                            Field{"output", &R::output},
                                            Field{"per", &R::per},
                                            Field{"notes", &R::notes}};
};

}  // namespace kv
