// list_roles, set_role_access: the seven access profiles and the level each
// grants per window. The set of profiles is fixed; only their levels change.
#include "auth/gate.hpp"

#include "base/type_desc.hpp"
#include "auth/module_catalogue.hpp"
#include "commands/families.hpp"
#include "commands/project_write.hpp"
#include "repo/db_helpers.hpp"
#include "repo/record.hpp"
#include "repo/users/roles.hpp"

namespace kv {

namespace {

// One profile as list_roles sends it. The first three members are filled from the stored record by
// aggregate initialisation; modules is left out there and keeps its default.
struct RoleRow {
  std::int32_t id = 0;
  std::string key, name;
  // Starts as an object, not null, so a profile without access to a window is sent as {}.
  Json modules = Json::object();
};

}  // namespace

// A specialisation must be declared in kv itself and ahead of the first use that would instantiate
// it, so the unnamed namespace is closed around it and list_roles comes later.
template <>
struct Describe<RoleRow> {
  static constexpr std::string_view path = "repo::users::RoleRow";
  static constexpr auto fields = std::tuple{
      Field{"id", &RoleRow::id}, Field{"key", &RoleRow::key}, Field{"name", &RoleRow::name},
      Field{"modules", &RoleRow::modules,
            {.doc = " Access per window key, \"read\" or \"write\"; windows without access are absent.",
             .notation = "map<string, Access>"}}};
};

namespace {

constexpr std::string_view kUnknownWindow = "Unknown window.";
constexpr std::string_view kRoleNotFound = "Access profile not found.";
constexpr std::string_view kAdminKeepsUsers =
    "The Administrator profile must keep access to Users & access profiles.";


Result<Json> list_roles(Call& call) {
  auto roles = list_role_records(*call.gate->connection);
  if (!roles) return fail(map_db_error(roles.error()));
  Json out = Json::array();
  for (const RoleRecord& role : *roles) {
    RoleRow row{role.id, role.key, role.name};
    for (const auto& [module, stored] : role.modules) {
      // A level of None is dropped, which keeps the promise in the field's doc: a reader takes a
      // missing window as no access.
      if (Access level = access_from_stored(stored); level != Access::None) row.modules[module] = access_text(level);
    }
    out.push_back(record_json(row));
  }
  return out;
}

// Exists only for its construction during static initialisation, which registers the type that
// list_roles names as its result.
const TypeRegistration kRoleRowType{described_type<RoleRow>()};

// Always writes and audits, even when the level stays what it was.
Result<Json> set_role_access(Call& call) {
  std::int32_t role_id = call.args.integer("roleId");
  std::string module = call.args.text("module");
  Access access = *parse_access(call.args.text("access"));  // checked with the arguments
  Connection& conn = *call.gate->connection;

  // Window, profile and the administrator rule are all checked before write_audited_change, so a
  // refused request writes and audits nothing.
  if (!is_window_key(module)) return fail(CommandError::invalid(kUnknownWindow));
  auto key = role_key(conn, role_id);
  if (!key) return fail(map_db_error(key.error()));
  // Two layers: the outer result carries a database error, the inner optional is empty when no
  // profile has this id.
  if (!*key) return fail(CommandError::not_found(kRoleNotFound));
  // Read is refused here as well as None, because set_role_access itself needs Write on "users";
  // without it no administrator could restore the level.
  if (**key == "admin" && module == "users" && access != Access::Write) {
    return fail(CommandError::invalid(kAdminKeepsUsers));
  }

  return write_audited_change(call, [&](Connection& c) -> Result<ProjectChange> {
    // The old level has to be read before the store call below, or the audit row would show the
    // new level on both sides.
    auto before = role_access(c, role_id, module);
    if (!before) return fail(map_db_error(before.error()));
    // Stays empty for None, so the store receives no text at all for a withdrawn level. The audit
    // is different: before is null when nothing was stored, while after holds the text of the
    // level asked for, None included.
    std::optional<std::string_view> stored;
    if (access != Access::None) stored = access_text(access);
    if (auto done = store_role_access(c, role_id, module, stored); !done) return fail(map_db_error(done.error()));
    AuditEvent audit{.entity = "role", .entity_id = role_id, .action = "set_access",
                     .before = Json{{"access", *before ? Json(**before) : Json(nullptr)}, {"module", module}},
                     .after = Json{{"access", access_text(access)}, {"module", module}}};
    return ProjectChange{Json(nullptr), std::move(audit)};
  });
}

}  // namespace

void add_role_commands(CommandList& t) {
  t.push_back({.name = "list_roles", .params = {}, .result = "list<RoleRow>",
               .body = list_roles, .access = AccessRule{"users", Level::Read, ""}});
  t.push_back({.name = "set_role_access",
               .params = {{"roleId", "i32"},
                          {"module", "string"},
                          {"access", "Access"}},
               .result = "unit",
               .body = set_role_access, .access = AccessRule{"users", Level::Write, ""}});
}

}  // namespace kv
