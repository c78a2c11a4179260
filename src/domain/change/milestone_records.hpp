#pragma once
// A milestone as the listing gives it.
#include <cstdint>
#include <optional>
#include <string>

#include "base/describe.hpp"

namespace kv::change {

// One milestone; `value`, `claimed` and `certified` are filled by the listing
// only (money text; quantities without trailing zeros).
struct Milestone {
  std::optional<std::int32_t> id;
  std::string no;
  std::string description;
  std::optional<std::int32_t> item_id;
  std::optional<std::string> planned_date;
  std::optional<std::string> achieved_date;
  std::string evidence;
  std::string evidence_ref;
  std::optional<std::string> value;
  std::optional<std::string> claimed;
  std::optional<std::string> certified;
};

}  // namespace kv::change

namespace kv {

// value, claimed and certified are worked out by the core and not read back.
template <>
struct Describe<change::Milestone> {
  using R = change::Milestone;
  static constexpr std::string_view path = "repo::change::Milestone";
  static constexpr auto fields = std::tuple{
      Field{"id", &R::id, {.optional = true}},
      Field{"no", &R::no, {.label = "No."}},
      Field{"description", &R::description},
      Field{"itemId", &R::item_id, {.optional = true}},
      Field{"plannedDate", &R::planned_date, {.optional = true}},
      Field{"achievedDate", &R::achieved_date, {.optional = true}},
      Field{"evidence", &R::evidence},
      Field{"evidenceRef", &R::evidence_ref, {.label = "Evidence ref."}},
      Unread{"value",
             &R::value,
             {.optional = true,
              .doc = " Read-only: the value of the linked item and its applied / certified quantity in the latest "
                     "application."}},
      Unread{"claimed", &R::claimed, {.optional = true}},
      Unread{"certified", &R::certified, {.optional = true}}};
};

}  // namespace kv
