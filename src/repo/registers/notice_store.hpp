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
struct TimeBarJson {
  static constexpr std::string_view notation = "TimeBar";
  static Json encode(const TimeBar& bar);
  // "unknown variant `x`, expected one of `inTime`, `late`, ..." for a state of none of the five.
  static bool decode(const Json& value, TimeBar& out, std::string& reason);
};

// Notices and templates come back as the lists send them; a new one has no
// id, and a notice's time bar is worked out again on every read whatever is
// sent (only checked).
template <>
struct Describe<NoticeTemplate> {
  using T = NoticeTemplate;
  static constexpr std::string_view path = "repo::registers::NoticeTemplate";
  static constexpr auto fields = std::tuple{Field{"id", &T::id, {.optional = true}},
                                            Field{"form", &T::form, {.label = "Contract form"}},
                                            Field{"clause", &T::clause},
                                            Field{"type", &T::kind},
                                            Field{"title", &T::title},
                                            Field{"body", &T::body, {.label = "Letter"}},
                                            Field{"days", &T::days},
                                            Field{"builtin", &T::builtin}};
};
template <>
struct Describe<Notice> {
  using T = Notice;
  static constexpr std::string_view path = "repo::registers::Notice";
  static constexpr auto fields = std::tuple{
      Field{"id", &T::id, {.optional = true}},
      Field{"no", &T::no, {.label = "No."}},
      Field{"templateId", &T::template_id, {.optional = true}},
      Field{"type", &T::kind},
      Field{"clause", &T::clause},
      Field{"date", &T::date, {.optional = true}},
      Field{"eventDate", &T::event_date, {.optional = true}},
      Field{"days", &T::days},
      Field{"recipient", &T::recipient, {.label = "To"}},
      Field{"subject", &T::subject},
      Field{"status", &T::status},
      Field{"body", &T::body, {.label = "Letter"}},
      Field{"claimId", &T::claim_id, {.optional = true}},
      Field{"timeBar", &T::time_bar, {.optional = true, .doc = " Read-only: the time-bar date and its state."},
            ReadOnly<std::optional<std::string>>{}},
      Field{"timeBarState", &T::time_bar_state, {.optional = true},
            ReadOnly<std::optional<TimeBar>, TimeBarJson>{}}};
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
