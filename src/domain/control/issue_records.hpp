#pragma once
// An issue of the register as the listing gives it.
#include <cstdint>
#include <optional>
#include <string>

namespace kv::control {

struct IssueRow {
  std::int32_t id = 0;
  std::string key;
  std::string kind;
  std::string level;
  std::string title;
  std::string detail;
  std::string status;
  std::optional<std::int32_t> assignee_id;
  std::optional<std::string> assignee;  // the user's name
  std::string note;
  std::string created_at;
  std::optional<std::string> closed_at;
};

}  // namespace kv::control
