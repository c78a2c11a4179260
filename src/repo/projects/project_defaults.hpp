#pragma once
// The stored project defaults: one workspace_settings row "projectDefaults"
// holding the ProjectDefaults record as compact JSON, keys in field order.
#include <optional>
#include <string>

#include "domain/projects/project_defaults.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "repo/db.hpp"

namespace kv {

inline constexpr std::string_view kProjectDefaultsKey = "projectDefaults";

// The record as JSON, keys in field order, cutoffDay null when absent.
Json project_defaults_json(const ProjectDefaults& defaults);

// The record out of JSON: every key but cutoffDay required, unknown keys
// ignored. nullopt when it does not read, with the decoder's reason in `reason`.
std::optional<ProjectDefaults> decode_project_defaults(const Json& value, std::string* reason = nullptr);

// The stored record, or none when no row is stored or its value does not read
// (a key twice, a wrong type, trailing text...). Only a database failure is an error.
Result<std::optional<ProjectDefaults>> read_project_defaults(Connection& conn);

// Stores the record as the row's value, replacing any earlier one.
Result<void> store_project_defaults(Connection& conn, const ProjectDefaults& defaults);

}  // namespace kv
