#pragma once
// The SQL of notice templates and notices. Access checks are the callers'.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "domain/registers/notices.hpp"
#include "repo/db.hpp"
#include "repo/record.hpp"

namespace kv {

// A notice's time-bar state as it travels: {"state": "late", "days": 3}, the
// days only for the states that count them.
template <>
struct CodecOps<TimeBarJson> : TimeBarJson {
  static Json encode(const TimeBar& bar);
  // "unknown variant `x`, expected one of `inTime`, `late`, ..." for a state of none of the five.
  static bool decode(const Json& value, TimeBar& out, std::string& reason);
};

// Live templates by form, then title.
Result<std::vector<NoticeTemplate>> read_notice_templates(Connection& conn);
// Whether the live template is built in; notFound "Template not found." when there is none.
Result<bool> notice_template_is_builtin(Connection& conn, std::int32_t id);
Result<std::int32_t> insert_notice_template(Connection& conn, const NoticeTemplate& t, const std::string& now);
Result<void> update_notice_template(Connection& conn, std::int32_t id, const NoticeTemplate& t, const std::string& now);
// Soft-deletes a live own template; false when no such template.
Result<bool> delete_notice_template(Connection& conn, std::int32_t id, const std::string& now);

// The project's live notices by number, not yet judged.
Result<std::vector<Notice>> read_notices(Connection& conn, std::int32_t project_id);
// The project of a live notice; notFound "Notice not found.".
Result<std::int32_t> notice_project(Connection& conn, std::int32_t notice_id);
// Every notice row of the project, deleted ones included (for the next number).
Result<std::int64_t> count_notices(Connection& conn, std::int32_t project_id);

struct DraftProject {
  std::string label;  // "code — name"
  std::string client;
  std::string consultant;
};
Result<DraftProject> read_draft_project(Connection& conn, std::int32_t project_id);

// Writes the checked notice; a number already used by a live notice is
// invalid "That notice number is already used.".
Result<std::int32_t> insert_notice(Connection& conn, std::int32_t project_id, const Notice& n, const std::string& now);
Result<void> update_notice(Connection& conn, const Notice& n, const std::string& now);
Result<void> delete_notice_row(Connection& conn, std::int32_t id, const std::string& now);

// Gives a claims row its notice date unless it has one already.
Result<void> record_claim_notice_date(Connection& conn, std::int32_t claim_id, const std::string& date,
                                      const std::string& now);

}  // namespace kv
