#pragma once
// The stored project defaults: one workspace_settings row "projectDefaults"
// holding the ProjectDefaults record as compact JSON, keys in field order.
#include "repo/record.hpp"
#include <optional>
#include <string>

#include "domain/projects/project_defaults.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "repo/db.hpp"

namespace kv {

inline constexpr std::string_view kProjectDefaultsKey = "projectDefaults";

// The stored record, or none when no row is stored or its value does not read
// (a key twice, a wrong type, trailing text...). Only a database failure is an error.
Result<std::optional<ProjectDefaults>> read_project_defaults(Connection& conn);

// Stores the record as the row's value, replacing any earlier one.
Result<void> store_project_defaults(Connection& conn, const ProjectDefaults& defaults);

}  // namespace kv
