/*
 * Builds a cleaned copy of a typed project field by field, leaving the input untouched. Each check
 * works on the cleaned value where there is one, and the first failure ends the call, so a partly
 * filled copy is never returned.
 */
#include "domain/projects/project_input.hpp"

#include <algorithm>
#include <span>

#include "domain/text_fields.hpp"
#include "base/utf8_text.hpp"

namespace kv {

namespace {

// The comparison is exact, so "Active" or " active" does not match "active".
bool listed(std::string_view value, std::span<const std::string_view> list) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Accepts A to Z alone, so an accented capital left by the Unicode upper-casing is refused.
bool is_currency_code(std::string_view code) {
  return code.size() == 3 && std::all_of(code.begin(), code.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

}  // namespace

Result<ProjectInput> clean_project_input(const ProjectInput& input) {
  ProjectInput out;
  out.eps_node_id = input.eps_node_id;
  out.code = KV_TRY(require_text(input.code, "Project code"));
  // Counts characters of the cleaned code, so spaces trimmed from its ends do not use up the
  // limit.
  if (count_chars(out.code) > kMaxProjectCodeChars) {
    return fail(CommandError::invalid("Project code is too long (40 characters at most)."));
  }
  out.currency = to_upper_unicode(trim_unicode(input.currency));
  if (!is_currency_code(out.currency)) {
    return fail(CommandError::invalid("Currency must be a three-letter code, e.g. SAR."));
  }
  if (!listed(input.status, kProjectStatuses)) return fail(CommandError::invalid("Unknown project status."));
  out.status = input.status;
  if (!listed(input.contract_type, kContractTypes)) return fail(CommandError::invalid("Unknown contract type."));
  out.contract_type = input.contract_type;
  out.start = KV_TRY(optional_date(input.start, "Start"));
  out.completion = KV_TRY(optional_date(input.completion, "Completion"));
  // Needs both cleaned dates, so it must follow the two lines above.
  KV_CHECK(check_completion_not_before_start(out.start, out.completion));
  out.name = KV_TRY(require_text(input.name, "Project name"));
  // These three may be empty, but the character checks below can still refuse the input.
  out.client = std::string(trim_unicode(input.client));
  out.consultant = std::string(trim_unicode(input.consultant));
  out.contractor = std::string(trim_unicode(input.contractor));
  KV_CHECK(check_cell_chars(out.client, "Client"));
  KV_CHECK(check_cell_chars(out.consultant, "Consultant"));
  KV_CHECK(check_cell_chars(out.contractor, "Contractor"));
  return out;
}

}  // namespace kv
