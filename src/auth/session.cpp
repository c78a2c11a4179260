/*
 * Builds a user's session from three queries and merges the access rows of all their roles into
 * one level per window. It also answers lookups on that map, encodes it as JSON and writes the
 * session slot in the application state. Loading does not touch the slot, so a caller that wants
 * the user signed in calls start_session afterwards.
 */
#include "auth/session.hpp"

#include "base/type_desc.hpp"

#include "repo/app_state.hpp"

namespace kv {

namespace {

// load_session reads these columns by position, so their order must match the indexes there.
constexpr std::string_view kSelectUser =
    "SELECT username, name, edition, must_change_password FROM users WHERE id = ?1 AND deleted_at IS NULL";
constexpr std::string_view kSelectRoleKeys =
    "SELECT r.key FROM roles r JOIN user_roles ur ON ur.role_id = r.id WHERE ur.user_id = ?1 ORDER BY r.sort";
// Two roles of one user can name the same window, so a module may come back more than once.
constexpr std::string_view kSelectAccess =
    "SELECT rm.module, rm.access FROM role_modules rm JOIN user_roles ur ON ur.role_id = rm.role_id "
    "WHERE ur.user_id = ?1";

tl::unexpected<AuthError> db_failure(const DbError& e) { return auth_fail(AuthError::db(e.message)); }

}  // namespace


// Looks at the map alone; is_admin does not raise the answer. The map's transparent comparator
// lets a string_view be searched without building a string.
Access Session::access_to(std::string_view window) const {
  auto it = modules.find(window);
  return it == modules.end() ? Access::None : it->second;
}

Json SessionModules::encode(const std::map<std::string, Access, std::less<>>& given) {
  Json modules = Json::object();
  for (const ModuleDef& m : kv::modules()) {
    auto it = given.find(m.key);
    if (it != given.end() && it->second != Access::None) modules[std::string(m.key)] = access_text(it->second);
  }
  // Keys that the catalogue does not know cannot be granted by set_role_access,
  // but a stored row may still name one; it is shown all the same.
  for (const auto& [key, level] : given) {
    // The first pass has already written the known windows, so this one adds just the rest.
    if (!is_window_key(key)) modules[key] = access_text(level);
  }
  return modules;
}

namespace {
const TypeRegistration kEditionType{enum_type_of("auth::Edition", kEditionTexts)};
const TypeRegistration kSessionType{described_type<Session>()};
}  // namespace

AuthResult<Session> load_session(Connection& conn, std::int32_t user_id) {
  Session s;
  s.user_id = user_id;
  {
    auto stmt = conn.prepare(kSelectUser);
    if (!stmt) return db_failure(stmt.error());
    stmt->bind(1, user_id);
    if (auto row = stmt->single_row(); !row) return db_failure(row.error());
    s.username = stmt->column_text(0);
    s.name = stmt->column_text(1);
    s.edition = stmt->column_text(2) == "viewer" ? Edition::Viewer : Edition::Full;
    s.must_change_password = stmt->column_int64(3) != 0;
  }
  {
    auto stmt = conn.prepare(kSelectRoleKeys);
    if (!stmt) return db_failure(stmt.error());
    stmt->bind(1, user_id);
    while (true) {
      auto row = stmt->step();
      if (!row) return db_failure(row.error());
      if (!*row) break;
      s.roles.push_back(stmt->column_text(0));
      if (s.roles.back() == "admin") s.is_admin = true;
    }
  }
  {
    auto stmt = conn.prepare(kSelectAccess);
    if (!stmt) return db_failure(stmt.error());
    stmt->bind(1, user_id);
    while (true) {
      auto row = stmt->step();
      if (!row) return db_failure(row.error());
      if (!*row) break;
      Access level = access_from_stored(stmt->column_text(1));
      if (level == Access::None) continue;
      auto [it, fresh] = s.modules.try_emplace(stmt->column_text(0), level);
      // The highest level wins whatever the row order: read from one role and write from another
      // give Write.
      if (!fresh && level > it->second) it->second = level;
    }
  }
  return s;
}

void start_session(AppState& state, const Session& session) {
  // Stores just the user id and the unlocked flag; names and access are not kept in the slot.
  state.set_session(SessionSlot{session.user_id, false});
}

void clear_session(AppState& state) { state.clear_session(); }

}  // namespace kv
