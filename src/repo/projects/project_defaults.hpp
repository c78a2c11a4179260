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

// Read with every key but cutoffDay required, unknown keys ignored.
template <>
struct Describe<ProjectDefaults> {
  using T = ProjectDefaults;
  static constexpr std::string_view path = "repo::admin_prefs::ProjectDefaults";
  static constexpr auto fields = std::tuple{Field{"contractType", &T::contract_type},
                                            Field{"form", &T::form, {.label = "Form of contract"}},
                                            Field{"methodOfMeasurement", &T::method_of_measurement},
                                            Field{"dlpDays", &T::dlp_days},
                                            Field{"retentionPct", &T::retention_pct},
                                            Field{"retentionLimitPct", &T::retention_limit_pct},
                                            Field{"advancePct", &T::advance_pct},
                                            Field{"recoveryPct", &T::recovery_pct},
                                            Field{"vatPct", &T::vat_pct},
                                            Field{"mosPct", &T::mos_pct},
                                            Field{"ipaDays", &T::ipa_days},
                                            Field{"ipcDays", &T::ipc_days},
                                            Field{"payDays", &T::pay_days},
                                            Field{"cutoffRule", &T::cutoff_rule},
                                            Field{"cutoffDay", &T::cutoff_day},
                                            Field{"precedence", &T::precedence}};
};

// The stored record, or none when no row is stored or its value does not read
// (a key twice, a wrong type, trailing text...). Only a database failure is an error.
Result<std::optional<ProjectDefaults>> read_project_defaults(Connection& conn);

// Stores the record as the row's value, replacing any earlier one.
Result<void> store_project_defaults(Connection& conn, const ProjectDefaults& defaults);

}  // namespace kv
