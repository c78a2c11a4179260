#pragma once
// Contractual notices and their templates as plain records, the placeholder
// filling of drafts and saves, and the checks a notice passes before it is stored.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/describe.hpp"
#include "base/result.hpp"
#include "domain/registers/time_bar.hpp"

namespace kv {

struct NoticeTemplate {
  std::optional<std::int32_t> id;
  std::string form;
  std::string clause;
  std::string kind;  // "type" on the wire
  std::string title;
  std::string body;
  std::int32_t days = 0;
  bool builtin = false;
};

struct Notice {
  std::optional<std::int32_t> id;
  std::string no;
  std::optional<std::int32_t> template_id;
  std::string kind;  // "type" on the wire
  std::string clause;
  std::optional<std::string> date;
  std::optional<std::string> event_date;
  std::int32_t days = 28;
  std::string recipient;
  std::string subject;
  std::string status;
  std::string body;
  std::optional<std::int32_t> claim_id;
  // Read-only, filled on every read.
  std::optional<std::string> time_bar;
  std::optional<TimeBar> time_bar_state;
};

using PlaceholderTable = std::map<std::string, std::string, std::less<>>;

// Every "{{ name }}" whose trimmed name is in the table becomes its value, in
// one pass (values are not scanned again); any other placeholder, and an
// opening pair without a closing one, stays as written.
std::string fill_placeholders(std::string_view text, const PlaceholderTable& table);

// "N-" and the number with at least three digits: N-001, N-1000.
std::string notice_number(std::int64_t number);

// The time bar of a listed notice: a draft's date never counts as given; days
// of 0 or less give no time bar.
void judge_notice(Notice& notice, std::chrono::sys_days today);

// A notice as it will be stored: number and subject trimmed, the status one of
// the four, dates canonical (a sent notice needs its date), days not negative,
// and the date placeholders filled once the event date is known.
Result<Notice> check_notice(const Notice& notice);

// A template as it will be stored: form, clause and title trimmed; form and
// title required; no negative time bar.
Result<NoticeTemplate> check_notice_template(const NoticeTemplate& t);

inline constexpr std::string_view kTemplateNotFound = "Template not found.";
inline constexpr std::string_view kNoticeNotFound = "Notice not found.";

// A notice's time-bar state as it travels: {"state": "late", "days": 3}
// (its writing is repo/registers/notice_store.hpp's).
struct TimeBarJson {
  static constexpr std::string_view notation = "TimeBar";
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

}  // namespace kv
