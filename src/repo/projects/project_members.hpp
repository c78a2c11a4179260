#pragma once
// Who may open a project: one project_members row per project and user, with
// the role "owner" for its creator and "member" for everyone added later.
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "repo/db.hpp"
#include "repo/record.hpp"

namespace kv {

struct ProjectMember {
  std::int32_t user_id = 0;
  std::string name;
  std::string username;
  std::string role;
};

// The members whose user is not deleted (disabled users included), by display name.
Result<std::vector<ProjectMember>> list_project_members(Connection& conn, std::int32_t project_id);

// Removes every membership of the project except that of `keep_user_id`.
Result<void> remove_members_except(Connection& conn, std::int32_t project_id, std::int32_t keep_user_id);

// True when the user exists and is not deleted.
Result<bool> user_exists(Connection& conn, std::int32_t user_id);

// Adds the user as a "member"; an existing row is left as it is.
Result<void> add_project_member(Connection& conn, std::int32_t project_id, std::int32_t user_id);

template <>
struct Describe<ProjectMember> {
  static constexpr std::string_view path = "repo::projects::ProjectMember";
  static constexpr auto fields =
      std::tuple{Field{"userId", &ProjectMember::user_id}, Field{"name", &ProjectMember::name},
                 Field{"username", &ProjectMember::username}, Field{"role", &ProjectMember::role}};
};

}  // namespace kv
