#pragma once
// A milestone as the listing gives it.
#include <cstdint>
#include <optional>
#include <string>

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
