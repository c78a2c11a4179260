#pragma once
// The JSON forms of the project records on the command interface, and the
// decoders of their record arguments (which throw ArgumentError, so that a
// malformed record is reported like any other malformed argument).
#include <string_view>

#include "domain/projects/project_input.hpp"
#include "domain/valuation/terms.hpp"
#include "base/json.hpp"
#include "base/command.hpp"
#include "repo/projects/eps.hpp"
#include "repo/projects/project_members.hpp"

namespace kv {

Json to_json(const ProjectSummary& summary);
Json to_json(const EpsNode& node);
Json to_json(const ProjectMember& member);
// The 19 keys of Terms in field order; absent dates and cut-off day as null.
Json terms_json(const Terms& terms);

// The audit form of a summary: the same keys in ascending byte order.
Json project_summary_json(const ProjectSummary& summary);

// The record argument `key` of the call; "struct ProjectInput" / "struct Terms"
// name the expected type when the value is not an object.
ProjectInput read_project_input(const Args& args, std::string_view key);
Terms read_terms_arg(const Args& args, std::string_view key);

}  // namespace kv
