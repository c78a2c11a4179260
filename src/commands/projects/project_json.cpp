/*
 * Registers the described project records during static initialisation and builds the key-sorted
 * JSON of a project summary.
 */
#include "commands/projects/project_json.hpp"

#include <algorithm>

namespace kv {

namespace {
const TypeRegistration kProjectSummaryType{described_type<ProjectSummary>()};
const TypeRegistration kEpsNodeType{described_type<EpsNode>()};
const TypeRegistration kProjectMemberType{described_type<ProjectMember>()};
const TypeRegistration kTermsType{described_type<Terms>()};
const TypeRegistration kProjectInputType{described_type<ProjectInput>()};
}  // namespace

Json project_summary_json(const ProjectSummary& s) {
  Json unsorted = record_json(s);
  std::vector<std::string> keys;
  for (const auto& item : unsorted.items()) keys.push_back(item.key());
  // std::string compares as unsigned bytes, so "Zone" sorts before "area". Only the top-level keys
  // are reordered; nested values are copied unchanged.
  std::sort(keys.begin(), keys.end());
  Json sorted = Json::object();
  for (const auto& key : keys) sorted[key] = unsorted[key];
  return sorted;
}

}  // namespace kv
