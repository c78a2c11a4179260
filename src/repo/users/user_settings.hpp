#pragma once
// A user's personal settings: JSON texts by key, kept exactly as sent.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "repo/db.hpp"

namespace kv {

// Every (key, value text) of the user, in no defined order.
DbResult<std::vector<std::pair<std::string, std::string>>> list_user_settings(Connection& conn,
                                                                              std::int32_t user_id);

// The user's value under the key; none without a row.
DbResult<std::optional<std::string>> get_user_setting(Connection& conn, std::int32_t user_id, std::string_view key);

// Inserts or replaces the user's value under the key.
DbResult<void> put_user_setting(Connection& conn, std::int32_t user_id, std::string_view key,
                                std::string_view value_json);

}  // namespace kv
