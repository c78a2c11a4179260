#pragma once
// The workspace-wide terms every new project starts from, with their checks and
// the merge into a new project's own terms.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/describe.hpp"
#include "domain/valuation/terms.hpp"
#include "base/result.hpp"

namespace kv {

struct ProjectDefaults {
  std::string contract_type;
  std::string form;
  std::string method_of_measurement;
  std::int32_t dlp_days = 0;
  std::string retention_pct;
  std::string retention_limit_pct;
  std::string advance_pct;
  std::string recovery_pct;
  std::string vat_pct;
  std::string mos_pct;
  std::int32_t ipa_days = 0;
  std::int32_t ipc_days = 0;
  std::int32_t pay_days = 0;
  std::string cutoff_rule;
  std::optional<std::int32_t> cutoff_day;
  std::vector<std::string> precedence;
};

// The sources whose order decides which wins when they disagree, in the built-in order.
inline constexpr std::array<std::string_view, 6> kPrecedenceSources = {"contract", "boq",      "certificates",
                                                                       "cutoff",   "baseline", "updates"};

// The values a project's rows get from the schema (the contract type aside).
ProjectDefaults builtin_project_defaults();

// The checks of a save, in this order: the six percentages (a number, 0..100),
// the four day counts (0..3650), the cut-off rule with its day, the precedence
// list (each source exactly once, any order). A cut-off day, when given, must
// lie in 1..31 under either rule, so stored defaults never fail a project's save.
Result<void> check_project_defaults(const ProjectDefaults& defaults);

// A new project's terms with the defaults laid over them: everything but the
// contract type, the dates and the cut-off exceptions, which stay the project's.
Terms merge_project_defaults(Terms terms, const ProjectDefaults& defaults);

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

}  // namespace kv
