#pragma once
// A project as a user types it (ProjectInput) and as it is listed (ProjectSummary),
// the fixed lists of statuses and contract types, and the field checks of an input.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/describe.hpp"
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

template <>
struct Describe<ProjectInput> {
  static constexpr std::string_view path = "repo::projects::ProjectInput";
  static constexpr auto fields = std::tuple{Field{"epsNodeId", &ProjectInput::eps_node_id},
                                            Field{"code", &ProjectInput::code, {.label = kOwnLengthRule}},
                                            Field{"name", &ProjectInput::name, {.label = kOwnLengthRule}},
                                            Field{"client", &ProjectInput::client, {.label = kOwnLengthRule}},
                                            Field{"consultant", &ProjectInput::consultant, {.label = kOwnLengthRule}},
                                            Field{"contractor", &ProjectInput::contractor, {.label = kOwnLengthRule}},
                                            Field{"currency", &ProjectInput::currency},
                                            Field{"status", &ProjectInput::status},
                                            Field{"contractType", &ProjectInput::contract_type},
                                            Field{"start", &ProjectInput::start, {.optional = true}},
                                            Field{"completion", &ProjectInput::completion, {.optional = true}}};
};

template <>
struct Describe<ProjectSummary> {
  static constexpr std::string_view path = "repo::projects::ProjectSummary";
  static constexpr auto fields = std::tuple{Field{"id", &ProjectSummary::id},
                                            Field{"uuid", &ProjectSummary::uuid},
                                            Field{"epsNodeId", &ProjectSummary::eps_node_id},
                                            Field{"code", &ProjectSummary::code},
                                            Field{"name", &ProjectSummary::name},
                                            Field{"client", &ProjectSummary::client},
                                            Field{"consultant", &ProjectSummary::consultant},
                                            Field{"contractor", &ProjectSummary::contractor},
                                            Field{"currency", &ProjectSummary::currency},
                                            Field{"status", &ProjectSummary::status},
                                            Field{"contractType", &ProjectSummary::contract_type},
                                            Field{"start", &ProjectSummary::start},
                                            Field{"completion", &ProjectSummary::completion},
                                            Field{"dataDate", &ProjectSummary::data_date},
                                            Field{"version", &ProjectSummary::version},
                                            Field{"updatedAt", &ProjectSummary::updated_at}};
};

}  // namespace kv
