#pragma once
// The access profiles (roles) and the level each grants per window key
// (role_modules). Levels cross this layer as their stored texts.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "repo/db.hpp"

namespace kv {

struct RoleRecord {
  std::int32_t id = 0;
  std::string key;
  std::string name;
  std::vector<std::pair<std::string, std::string>> modules;  // (window key, stored access text)
};

// Every role by sort, each with its role_modules rows.
DbResult<std::vector<RoleRecord>> list_role_records(Connection& conn);

// The role's key; empty when no role has the id.
DbResult<std::optional<std::string>> role_key(Connection& conn, std::int32_t role_id);
// The id of the role with this key (exact); empty when none.
DbResult<std::optional<std::int32_t>> role_id_for_key(Connection& conn, std::string_view key);

// The stored access text of the role on the window; empty when there is no row.
DbResult<std::optional<std::string>> role_access(Connection& conn, std::int32_t role_id, std::string_view module);
// Stores 'read' or 'write' (insert or replace), or drops the row for none
// (`access` empty). Succeeds whether or not anything changed.
DbResult<void> store_role_access(Connection& conn, std::int32_t role_id, std::string_view module,
                                 std::optional<std::string_view> access);

}  // namespace kv
