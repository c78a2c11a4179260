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
#include "repo/record.hpp"
#include "base/json.hpp"
#include "repo/db.hpp"

namespace kv {

struct AppState;

// "viewer" (exactly) is Viewer; any other stored text is Full.
enum class Edition { Full, Viewer };
inline constexpr EnumTexts<Edition, 2> kEditionTexts{"Edition", {{{Edition::Full, "full"}, {Edition::Viewer, "viewer"}}}};
inline std::string_view edition_text(Edition edition) { return enum_text(kEditionTexts, edition); }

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

// The effective access as it travels: the catalogue's windows in its order,
// then any key a stored row names that the catalogue does not know.
struct SessionModules {
  static constexpr bool whole = true;
  static constexpr std::string_view notation = "map<string, Access>";
  static Json encode(const std::map<std::string, Access, std::less<>>& modules);
};

template <>
struct Describe<Session> {
  static constexpr std::string_view path = "auth::Session";
  static constexpr std::string_view doc = " The logged-in user and their effective access.";
  static constexpr auto fields = std::tuple{
      Field{"userId", &Session::user_id},
      Field{"username", &Session::username},
      Field{"name", &Session::name},
      Field{"edition", &Session::edition, {}, AsEnum<kEditionTexts>{}},
      Field{"isAdmin", &Session::is_admin},
      Field{"roles", &Session::roles},
      Field{"mustChangePassword", &Session::must_change_password},
      Field{"modules", &Session::modules,
            {.doc = " Effective access per window; windows without access are absent."},
            SessionModules{}}};
};

// Three reads on `conn`: the live user row, the role keys, the access rows.
// Any failure, a missing user row included, is Db with the database's text.
AuthResult<Session> load_session(Connection& conn, std::int32_t user_id);

// Puts the user into the session slot, unlocked (whoever was there is replaced).
void start_session(AppState& state, const Session& session);
// Empties the slot and clears the lock.
void clear_session(AppState& state);

}  // namespace kv
