#pragma once
// The signed-in user and their effective access, built afresh from the
// workspace database for every command; and the session slot's writers.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "auth/auth_error.hpp"
#include "auth/module_catalogue.hpp"
#include "base/json.hpp"
#include "repo/db.hpp"

namespace kv {

struct AppState;

// "viewer" (exactly) is Viewer; any other stored text is Full.
enum class Edition { Full, Viewer };
std::string_view edition_text(Edition edition);

// The logged-in user and their effective access.
struct Session {
  std::int32_t user_id = 0;
  std::string username;
  std::string name;
  Edition edition = Edition::Full;
  bool is_admin = false;               // holds the `admin` role
  std::vector<std::string> roles;      // role keys in the roles' sort order
  bool must_change_password = false;
  // Effective access per window: the highest level over all the user's roles;
  // windows without access are absent.
  std::map<std::string, Access, std::less<>> modules;

  // The level held on a window key; None when absent.
  Access access_to(std::string_view window) const;
};

// {userId, username, name, edition, isAdmin, roles, mustChangePassword, modules}.
Json to_json(const Session& session);

// Three reads on `conn`: the live user row, the role keys, the access rows.
// Any failure, a missing user row included, is Db with the database's text.
AuthResult<Session> load_session(Connection& conn, std::int32_t user_id);

// Puts the user into the session slot, unlocked (whoever was there is replaced).
void start_session(AppState& state, const Session& session);
// Empties the slot and clears the lock.
void clear_session(AppState& state);

}  // namespace kv
