#pragma once
// Workspace definitions that classify and annotate BOQ items: code types with
// their values, user-defined fields and resources. Each belongs to one project
// or, with no project, to the whole workspace. Deletes are soft (deleted_at).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "repo/db.hpp"
#include "repo/record.hpp"

namespace kv {

inline constexpr std::string_view kCodeTypeNotFound = "Code type not found.";
inline constexpr std::string_view kFieldNotFound = "Field not found.";
inline constexpr std::string_view kResourceNotFound = "Resource not found.";

struct CodeValueRow {
  std::int32_t id = 0;
  std::int32_t type_id = 0;
  std::optional<std::int32_t> parent_id;
  std::string code;
  std::string description;
};

template <>
struct Describe<CodeValueRow> {
  using T = CodeValueRow;
  static constexpr std::string_view path = "repo::codes::CodeValue";
  static constexpr auto fields = std::tuple{Field{"id", &T::id}, Field{"typeId", &T::type_id},
                                            Field{"parentId", &T::parent_id}, Field{"code", &T::code},
                                            Field{"description", &T::description}};
};

struct CodeTypeRow {
  std::int32_t id = 0;
  std::optional<std::int32_t> project_id;
  std::string name;
  std::vector<CodeValueRow> values;
};

template <>
struct Describe<CodeTypeRow> {
  using T = CodeTypeRow;
  static constexpr std::string_view path = "repo::codes::CodeType";
  static constexpr auto fields = std::tuple{Field{"id", &T::id}, Field{"projectId", &T::project_id},
                                            Field{"name", &T::name}, Field{"values", &T::values}};
};

// The live types of the workspace and of the project, workspace-wide first,
// then by sort, name (binary) and id; each with its live values by sort, code
// and id, every level of the tree in one list.
Result<std::vector<CodeTypeRow>> list_code_types(Connection& conn, std::int32_t project_id);

// The project of a live type (none for a workspace-wide one); an unknown or
// deleted type is notFound "Code type not found.".
Result<std::optional<std::int32_t>> code_type_project(Connection& conn, std::int32_t type_id);

// The type of a value by id alone (deleted values too); none is notFound "Not found.".
Result<std::int32_t> code_value_type(Connection& conn, std::int32_t value_id);

// Inserts a type (sort 0) and answers its id; the foreign key refuses an unknown project.
Result<std::int32_t> insert_code_type(Connection& conn, std::optional<std::int32_t> project_id,
                                      const std::string& name);
Result<void> rename_code_type(Connection& conn, std::int32_t type_id, const std::string& name);
// Marks the type deleted and removes its assignments from every item. The
// caller holds the transaction.
Result<void> delete_code_type(Connection& conn, std::int32_t type_id);

// Whether a live value of the type has this code, ignoring ASCII case.
Result<bool> code_taken(Connection& conn, std::int32_t type_id, const std::string& code);
// Inserts a value (sort 0, the parent as given) and answers its id.
Result<std::int32_t> insert_code_value(Connection& conn, std::int32_t type_id, std::optional<std::int32_t> parent_id,
                                       const std::string& code, const std::string& description);
Result<void> update_code_value(Connection& conn, std::int32_t value_id, const std::string& code,
                               const std::string& description);
// Marks the value deleted (again, when it already is) and removes its
// assignments. Its children stay. The caller holds the transaction.
Result<void> delete_code_value(Connection& conn, std::int32_t value_id);

// Whether a live item of a project that `user_id` is no member of carries
// the code type, the code value or points to the resource.
enum class Carried { CodeType, CodeValue, Resource };
Result<bool> carried_outside_membership(Connection& conn, Carried what, std::int32_t id, std::int32_t user_id);

struct UdfRow {
  std::int32_t id = 0;
  std::optional<std::int32_t> project_id;
  std::string name;
  std::string kind;  // text, number, date, list
  std::vector<std::string> options;
};

template <>
struct Describe<UdfRow> {
  using T = UdfRow;
  static constexpr std::string_view path = "repo::codes::Udf";
  static constexpr auto fields = std::tuple{Field{"id", &T::id}, Field{"projectId", &T::project_id},
                                            Field{"name", &T::name}, Field{"type", &T::kind},
                                            Field{"options", &T::options}};
};

// The live fields of the workspace and of the project, in one sequence by
// sort, name (binary) and id. Options that are not a JSON array of texts read
// as an empty list.
Result<std::vector<UdfRow>> list_udfs(Connection& conn, std::int32_t project_id);
// Inserts a field with its options as compact JSON; answers its id.
Result<std::int32_t> insert_udf(Connection& conn, std::optional<std::int32_t> project_id, const std::string& name,
                                const std::string& kind, const std::vector<std::string>& options);
// The project of a live field; none found is notFound "Field not found.".
Result<std::optional<std::int32_t>> udf_project(Connection& conn, std::int32_t udf_id);
// Marks the field deleted; its values stay.
Result<void> delete_udf(Connection& conn, std::int32_t udf_id);

struct ResourceRow {
  std::int32_t id = 0;
  std::optional<std::int32_t> project_id;
  std::string name;
  std::string role;
};

template <>
struct Describe<ResourceRow> {
  using T = ResourceRow;
  static constexpr std::string_view path = "repo::codes::Resource";
  static constexpr auto fields = std::tuple{Field{"id", &T::id}, Field{"projectId", &T::project_id},
                                            Field{"name", &T::name}, Field{"role", &T::role}};
};

// The live resources of the workspace and of the project, by name (binary) and id.
Result<std::vector<ResourceRow>> list_resources(Connection& conn, std::int32_t project_id);
Result<std::int32_t> insert_resource(Connection& conn, std::optional<std::int32_t> project_id,
                                     const std::string& name, const std::string& role);
// The project of a live resource; none found is notFound "Resource not found.".
Result<std::optional<std::int32_t>> resource_project(Connection& conn, std::int32_t resource_id);
// Marks the resource deleted and clears every item's pointer to it (deleted
// items too), leaving the items' stamps and versions. The caller holds the transaction.
Result<void> delete_resource(Connection& conn, std::int32_t resource_id);

}  // namespace kv
