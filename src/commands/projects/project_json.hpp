#pragma once
// The project records on the command interface, each described once
// (repo/record.hpp): their JSON forms and the decoders of their arguments.
#include <string_view>

#include "domain/projects/project_input.hpp"
#include "domain/valuation/terms.hpp"
#include "base/json.hpp"
#include "base/command.hpp"
#include "repo/projects/eps.hpp"
#include "repo/projects/project_members.hpp"
#include "repo/record.hpp"

namespace kv {

// The audit form of a summary: the same keys in ascending byte order.
Json project_summary_json(const ProjectSummary& summary);

template <>
struct Describe<ProjectSummary> {
  static constexpr std::string_view path = "repo::projects::ProjectSummary";
  static constexpr auto fields = std::tuple{Field{"id", &ProjectSummary::id},
                                            Field{"uuid", &ProjectSummary::uuid},
                                            Field{"epsNodeId", &ProjectSummary::eps_node_id},
                                            Field{"code", &ProjectSummary::code},
                                            Field{"name", &ProjectSummary::name},
                                            Field{"client", &ProjectSummary::client},
                                            Field{"consultant", &ProjectSummary::consultant},
                                            Field{"contractor", &ProjectSummary::contractor},
                                            Field{"currency", &ProjectSummary::currency},
                                            Field{"status", &ProjectSummary::status},
                                            Field{"contractType", &ProjectSummary::contract_type},
                                            Field{"start", &ProjectSummary::start},
                                            Field{"completion", &ProjectSummary::completion},
                                            Field{"dataDate", &ProjectSummary::data_date},
                                            Field{"version", &ProjectSummary::version},
                                            Field{"updatedAt", &ProjectSummary::updated_at}};
};
template <>
struct Describe<EpsNode> {
  static constexpr std::string_view path = "repo::projects::EpsNode";
  static constexpr auto fields = std::tuple{Field{"id", &EpsNode::id}, Field{"parentId", &EpsNode::parent_id},
                                            Field{"name", &EpsNode::name}, Field{"sort", &EpsNode::sort}};
};
template <>
struct Describe<ProjectMember> {
  static constexpr std::string_view path = "repo::projects::ProjectMember";
  static constexpr auto fields =
      std::tuple{Field{"userId", &ProjectMember::user_id}, Field{"name", &ProjectMember::name},
                 Field{"username", &ProjectMember::username}, Field{"role", &ProjectMember::role}};
};
// Texts checked (trimmed) by the terms' and the project's own checks keep them.
template <>
struct Describe<Terms> {
  static constexpr std::string_view path = "repo::periods::Terms";
  static constexpr auto fields = std::tuple{
      Field{"contractType", &Terms::contract_type, {.label = kOwnLengthRule}},
      Field{"form", &Terms::form, {.label = kOwnLengthRule}},
      Field{"methodOfMeasurement", &Terms::method_of_measurement, {.label = kOwnLengthRule}},
      Field{"start", &Terms::start, {.optional = true}},
      Field{"completion", &Terms::completion, {.optional = true}},
      Field{"signed", &Terms::signed_on, {.optional = true}},
      Field{"dlpDays", &Terms::dlp_days},
      Field{"retentionPct", &Terms::retention_pct},
      Field{"retentionLimitPct", &Terms::retention_limit_pct},
      Field{"advancePct", &Terms::advance_pct},
      Field{"recoveryPct", &Terms::recovery_pct},
      Field{"vatPct", &Terms::vat_pct},
      Field{"mosPct", &Terms::mos_pct},
      Field{"ipaDays", &Terms::ipa_days},
      Field{"ipcDays", &Terms::ipc_days},
      Field{"payDays", &Terms::pay_days},
      Field{"cutoffRule", &Terms::cutoff_rule},
      Field{"cutoffDay", &Terms::cutoff_day, {.optional = true}},
      Field{"cutoffExceptions", &Terms::cutoff_exceptions,
            {.doc = " [[regular cut-off, moved cut-off], …] as YYYY-MM-DD."}}};
};
template <>
struct Describe<ProjectInput> {
  static constexpr std::string_view path = "repo::projects::ProjectInput";
  static constexpr auto fields = std::tuple{Field{"epsNodeId", &ProjectInput::eps_node_id},
                                            Field{"code", &ProjectInput::code, {.label = kOwnLengthRule}},
                                            Field{"name", &ProjectInput::name, {.label = kOwnLengthRule}},
                                            Field{"client", &ProjectInput::client, {.label = kOwnLengthRule}},
                                            Field{"consultant", &ProjectInput::consultant, {.label = kOwnLengthRule}},
                                            Field{"contractor", &ProjectInput::contractor, {.label = kOwnLengthRule}},
                                            Field{"currency", &ProjectInput::currency},
                                            Field{"status", &ProjectInput::status},
                                            Field{"contractType", &ProjectInput::contract_type},
                                            Field{"start", &ProjectInput::start, {.optional = true}},
                                            Field{"completion", &ProjectInput::completion, {.optional = true}}};
};

}  // namespace kv
