#pragma once
// A project as a user types it (ProjectInput) and as it is listed (ProjectSummary),
// the fixed lists of statuses and contract types, and the field checks of an input.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace kv {

struct ProjectInput {
  std::int32_t eps_node_id = 0;
  std::string code;
  std::string name;
  std::string client;
  std::string consultant;
  std::string contractor;
  std::string currency;
  std::string status;
  std::string contract_type;
  std::optional<std::string> start;
  std::optional<std::string> completion;
};

struct ProjectSummary {
  std::int32_t id = 0;
  std::string uuid;
  std::int32_t eps_node_id = 0;
  std::string code;
  std::string name;
  std::string client;
  std::string consultant;
  std::string contractor;
  std::string currency;
  std::string status;
  std::string contract_type;
  std::optional<std::string> start;
  std::optional<std::string> completion;
  std::optional<std::string> data_date;
  std::int32_t version = 0;
  std::string updated_at;
};

// The stored values, in the order the screens list them.
inline constexpr std::array<std::string_view, 5> kProjectStatuses = {"planned", "active", "on-hold", "completed",
                                                                     "closed"};
inline constexpr std::array<std::string_view, 8> kContractTypes = {
    "remeasured", "lumpsum", "costplus", "targetcost", "sor", "timecharge", "milestone", "engineering"};

inline constexpr std::size_t kMaxProjectCodeChars = 40;

// The checks of an input after its EPS node was found, in this order, the first
// failure returned: code (required, 200 then 40 characters), currency (three
// letters once trimmed and upper-cased), status and contract type (exact
// matches), start and completion dates, completion not before start, name;
// client, consultant and contractor are only trimmed. Returns the cleaned copy.
Result<ProjectInput> clean_project_input(const ProjectInput& input);

}  // namespace kv
