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
#include "repo/projects/projects.hpp"
#include "repo/valuation/terms.hpp"
#include "repo/record.hpp"

namespace kv {

// The audit form of a summary: the same keys in ascending byte order.
Json project_summary_json(const ProjectSummary& summary);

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
