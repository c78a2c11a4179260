// The `codes` family: code types and code values, user-defined fields and
// resources. Workspace data: no project version, no change log; only the
// creation and deletion of a code type leave an audit row. A command that
// names a definition by id declares it in its entry's rule: write access to
// `codes`, with membership of the definition's project when it has one.
#include <fmt/format.h>

#include "auth/gate.hpp"

#include "base/type_desc.hpp"
#include "base/utf8_text.hpp"
#include "repo/record.hpp"
#include "commands/families.hpp"
#include "commands/project_write.hpp"
#include "domain/text_fields.hpp"
#include "repo/codes/codes.hpp"

namespace kv {

namespace {

// A workspace-wide definition reaches items of every project; a user who is
// not an administrator removes it only while no live item of a project they
// are not a member of carries it.
Result<void> refuse_foreign_items(Call& call, std::optional<std::int32_t> project_id, Carried what, std::int32_t id) {
  // A definition tied to a project needs no further test, since the entry's rule already asks for
  // membership of that project. Only a workspace definition handled by a user who is not an
  // administrator goes on to the query.
  if (project_id || call.gate->session.is_admin) return ok();
  // The id alone is ambiguous: 7 may be a code type, a code value or a resource, so what selects
  // the kind that is looked for.
  if (KV_TRY(carried_outside_membership(*call.gate->connection, what, id, call.gate->user_id))) {
    return fail(CommandError::forbidden(kNotMember));
  }
  return ok();
}

// One transaction around a change that leaves no audit row.
template <class Change>
Result<Json> write_unaudited(Call& call, Change&& change) {
  // change yields no value of its own: a failure leaves through KV_CHECK and becomes the command's
  // error, and success answers null.
  return write_audited_change(call, [&](Connection& conn) -> Result<ProjectChange> {
    KV_CHECK(change(conn));
    // The false says that no audit row is to be written; the empty AuditEvent only fills its
    // place.
    return ProjectChange{Json(nullptr), AuditEvent{}, false};
  });
}

// Returns an owned string, so the result does not depend on how long text lives.
std::string trimmed(const std::string& text) { return std::string(trim_unicode(text)); }

// --- Code types and values ------------------------------------------------------

Result<Json> list_code_types_command(Call& call) {
  Json out = Json::array();
  for (const CodeTypeRow& type : KV_TRY(list_code_types(*call.gate->connection, call.args.integer("projectId")))) {
    out.push_back(record_json(type));
  }
  return out;
}

// project_id stays empty for a workspace type, so its audit event names no project.
AuditEvent code_type_audit(std::int32_t id, std::optional<std::int32_t> project_id, std::string action,
                           std::optional<Json> after) {
  return AuditEvent{.project_id = project_id, .entity = "code_type", .entity_id = id, .action = std::move(action),
                    .after = std::move(after)};
}

// Without a projectId the type belongs to the whole workspace. The name is checked first, so a
// refused name opens no transaction.
Result<Json> add_code_type_command(Call& call) {
  const std::optional<std::int32_t> project_id = call.args.opt_integer("projectId");
  const std::string name = KV_TRY(required_name(call.args.text("name"), kCodeTypeName));
  return write_audited_change(call, [&](Connection& conn) -> Result<ProjectChange> {
    std::int32_t id = KV_TRY(insert_code_type(conn, project_id, name));
    // The audit event needs the id that the insert has just returned, which is why it is built
    // inside the callback.
    return ProjectChange{Json(id), code_type_audit(id, project_id, "create", Json{{"name", name}})};
  });
}

// Works directly on the gate's connection and not through write_audited_change, as a rename leaves
// no audit row. The type is looked up before the name is checked, so a failed lookup is the error
// reported when both are wrong.
Result<Json> rename_code_type_command(Call& call) {
  Connection& conn = *call.gate->connection;
  const std::int32_t type_id = call.args.integer("typeId");
  const auto project_id = KV_TRY(code_type_project(conn, type_id));
  const std::string name = KV_TRY(required_name(call.args.text("name"), "Name"));
  KV_CHECK(rename_code_type(conn, type_id, name));
  return Json(nullptr);
}

// The project is read before the deletion because it is needed twice: refuse_foreign_items decides
// by it, and the audit event still carries it once the type is gone.
Result<Json> delete_code_type_command(Call& call) {
  const std::int32_t type_id = call.args.integer("typeId");
  const auto project_id = KV_TRY(code_type_project(*call.gate->connection, type_id));
  KV_CHECK(refuse_foreign_items(call, project_id, Carried::CodeType, type_id));
  return write_audited_change(call, [&](Connection& conn) -> Result<ProjectChange> {
    KV_CHECK(delete_code_type(conn, type_id));
    return ProjectChange{Json(nullptr), code_type_audit(type_id, project_id, "delete", std::nullopt)};
  });
}

// The checks run in order: the type's project, then the code's form, then whether the code is
// free. The first failure is the one the user sees.
Result<Json> add_code_value_command(Call& call) {
  Connection& conn = *call.gate->connection;
  const std::int32_t type_id = call.args.integer("typeId");
  const auto project_id = KV_TRY(code_type_project(conn, type_id));
  const std::string code = KV_TRY(required_name(call.args.text("code"), kCodeValueCode));
  // Codes are unique within a type, not across types: with A1 in type 3, a second A1 in type 3 is
  // refused, while A1 in type 4 is not affected by it.
  if (KV_TRY(code_taken(conn, type_id, code))) {
    return fail(CommandError::invalid("This code already exists in the code type."));
  }
  // The description may be blank, unlike the code: white space alone simply becomes an empty
  // string.
  const std::string description = trimmed(call.args.text("description"));
  return Json(KV_TRY(insert_code_value(conn, type_id, call.args.opt_integer("parentId"), code, description)));
}

// The project of the value's type (none for a workspace type).
Result<std::optional<std::int32_t>> value_owner(Call& call, std::int32_t value_id) {
  Connection& conn = *call.gate->connection;
  // The project is found in two steps, from value to type and from type to project. For value 12
  // of type 3, the first call gives 3 and the second gives the project of type 3, or none.
  const std::int32_t type_id = KV_TRY(code_value_type(conn, value_id));
  const auto project_id = KV_TRY(code_type_project(conn, type_id));
  return project_id;
}

Result<Json> update_code_value_command(Call& call) {
  const std::int32_t value_id = call.args.integer("valueId");
  // Called for its failure alone: an error in finding the value or its type ends the command
  // before the code is checked or anything is written.
  KV_TRY(value_owner(call, value_id));
  const std::string code = KV_TRY(required_name(call.args.text("code"), kCodeValueCode));
  KV_CHECK(update_code_value(*call.gate->connection, value_id, code, trimmed(call.args.text("description"))));
  return Json(nullptr);
}

// The owner decides whether refuse_foreign_items has to look into other projects. The deletion
// then goes through write_unaudited, so it leaves no audit row, in contrast to deleting a whole
// code type.
Result<Json> delete_code_value_command(Call& call) {
  const std::int32_t value_id = call.args.integer("valueId");
  const auto project_id = KV_TRY(value_owner(call, value_id));
  KV_CHECK(refuse_foreign_items(call, project_id, Carried::CodeValue, value_id));
  return write_unaudited(call, [&](Connection& conn) { return delete_code_value(conn, value_id); });
}

// --- User-defined fields ----------------------------------------------------------

Result<Json> list_udfs_command(Call& call) {
  Json out = Json::array();
  for (const UdfRow& udf : KV_TRY(list_udfs(*call.gate->connection, call.args.integer("projectId")))) {
    out.push_back(record_json(udf));
  }
  return out;
}

// The match is exact and case-sensitive: "list" passes, while "List" and an empty string do not.
bool is_udf_kind(std::string_view kind) {
  return kind == "text" || kind == "number" || kind == "date" || kind == "list";
}

// Kind and options are judged before the name, so a name error shows only when those two are in
// order.
Result<Json> add_udf_command(Call& call) {
  const std::string kind = call.args.text("kind");
  const std::vector<std::string> given = read_value_arg<std::vector<std::string>>(call.args, "options");
  if (!is_udf_kind(kind)) return fail(CommandError::invalid("Type must be text, number, date or list."));
  std::vector<std::string> options;
  for (const std::string& option : given) {
    // Blank options are dropped and the rest keep their order: " A ", "  ", "B" becomes "A", "B".
    // Duplicates are kept.
    if (std::string kept = trimmed(option); !kept.empty()) options.push_back(std::move(kept));
  }
  // Tested after trimming, so a list field sent with nothing but blank options is refused like one
  // sent with none. Other kinds need no options, but any given are still passed on to insert_udf.
  if (kind == "list" && options.empty()) return fail(CommandError::invalid("A list field needs at least one option."));
  const std::string name = KV_TRY(required_name(call.args.text("name"), kFieldName));
  return Json(KV_TRY(insert_udf(*call.gate->connection, call.args.opt_integer("projectId"), name, kind, options)));
}

Result<Json> delete_udf_command(Call& call) {
  const std::int32_t udf_id = call.args.integer("udfId");
  // The project itself is not needed here; the lookup is made so that its failure is returned
  // before the deletion is tried.
  KV_TRY(udf_project(*call.gate->connection, udf_id));
  KV_CHECK(delete_udf(*call.gate->connection, udf_id));
  return Json(nullptr);
}

// --- Resources ---------------------------------------------------------------------

Result<Json> list_resources_command(Call& call) {
  Json out = Json::array();
  for (const ResourceRow& r : KV_TRY(list_resources(*call.gate->connection, call.args.integer("projectId")))) {
    out.push_back(record_json(r));
  }
  return out;
}

// These are constructed during static initialisation, before a command can run, so their place
// below the list commands that send such records does not matter.
const TypeRegistration kCodeValueType{described_type<CodeValueRow>()};
const TypeRegistration kCodeTypeType{described_type<CodeTypeRow>()};
const TypeRegistration kUdfType{described_type<UdfRow>()};
const TypeRegistration kResourceType{described_type<ResourceRow>()};

// Only the name is mandatory. The role may be blank, and without a projectId the resource belongs
// to the whole workspace.
Result<Json> add_resource_command(Call& call) {
  const std::string name = KV_TRY(required_name(call.args.text("name"), kResourceName));
  return Json(KV_TRY(insert_resource(*call.gate->connection, call.args.opt_integer("projectId"), name,
                                     trimmed(call.args.text("role")))));
}

// Follows the same steps as deleting a code value: find the project, refuse if a workspace
// resource is carried by items outside the user's projects, then delete in a transaction without
// an audit row.
Result<Json> delete_resource_command(Call& call) {
  const std::int32_t resource_id = call.args.integer("id");
  const auto project_id = KV_TRY(resource_project(*call.gate->connection, resource_id));
  KV_CHECK(refuse_foreign_items(call, project_id, Carried::Resource, resource_id));
  return write_unaudited(call, [&](Connection& conn) { return delete_resource(conn, resource_id); });
}

constexpr AccessRule kListRule{"boq", Level::Read, "projectId"};
// Shared by the three add commands, where projectId is optional; the lists above require it. A new
// definition has no row yet, so the rule can only go by the argument.
constexpr AccessRule kAddRule{"codes", Level::Write, "projectId"};

}  // namespace

// Each entry ties a command name to its body, parameters, result type and access rule. The
// parameter names are plain strings that the bodies use again to fetch the values, so a rename has
// to be made in both places.
void add_codes_commands(CommandList& t) {
  t.push_back({.name = "list_code_types", .params = {{"projectId", "i32"}}, .result = "list<CodeType>", .body = list_code_types_command,
               .access = kListRule});
  t.push_back({.name = "add_code_type", .params = {{"projectId", "i32?"}, {"name", "string", kOwnLengthRule}},
               .result = "i32",
               .body = add_code_type_command, .access = kAddRule});
  t.push_back({.name = "rename_code_type", .params = {{"typeId", "i32"}, {"name", "string", kOwnLengthRule}},
               .result = "unit",
               .body = rename_code_type_command,
               .access = row_access("codes", Level::Write, "typeId", "code_types")});
  t.push_back({.name = "delete_code_type", .params = {{"typeId", "i32"}}, .result = "unit", .body = delete_code_type_command,
               .access = row_access("codes", Level::Write, "typeId", "code_types")});
  t.push_back({.name = "add_code_value",
               .params = {{"typeId", "i32"}, {"parentId", "i32?"}, {"code", "string", kOwnLengthRule},
                          {"description", "string"}},
               .result = "i32",
               .body = add_code_value_command,
               .access = row_access("codes", Level::Write, "typeId", "code_types")});
  t.push_back({.name = "update_code_value",
               .params = {{"valueId", "i32"}, {"code", "string", kOwnLengthRule}, {"description", "string"}},
               .result = "unit",
               .body = update_code_value_command,
               .access = row_access("codes", Level::Write, "valueId", "code_values")});
  t.push_back({.name = "delete_code_value", .params = {{"valueId", "i32"}}, .result = "unit", .body = delete_code_value_command,
               .access = row_access("codes", Level::Write, "valueId", "code_values")});
  t.push_back({.name = "list_udfs", .params = {{"projectId", "i32"}}, .result = "list<Udf>", .body = list_udfs_command,
               .access = kListRule});
  // options is not marked optional, and the body reads it for every kind, so a text, number or
  // date field has to send a list too, which may be empty.
  t.push_back({.name = "add_udf",
               .params = {{"projectId", "i32?"}, {"name", "string", kOwnLengthRule}, {"kind", "string"},
                          {"options", "list<string>", "Options"}},
               .result = "i32",
               .body = add_udf_command, .access = kAddRule});
  t.push_back({.name = "delete_udf", .params = {{"udfId", "i32"}}, .result = "unit", .body = delete_udf_command,
               .access = row_access("codes", Level::Write, "udfId", "udfs")});
  t.push_back({.name = "list_resources", .params = {{"projectId", "i32"}}, .result = "list<Resource>", .body = list_resources_command,
               .access = kListRule});
  t.push_back({.name = "add_resource",
               .params = {{"projectId", "i32?"}, {"name", "string", kOwnLengthRule}, {"role", "string"}},
               .result = "i32",
               .body = add_resource_command, .access = kAddRule});
  // The argument is called plain id here; that string has to match in params, in the access rule
  // and in the body.
  t.push_back({.name = "delete_resource", .params = {{"id", "i32"}}, .result = "unit", .body = delete_resource_command,
               .access = row_access("codes", Level::Write, "id", "resources")});
}

}  // namespace kv
