/*
 * Prepares notices and templates for storage, and works out a notice's time bar afterwards. Each
 * check copies its input, trims and validates the copy, and returns that copy or the first
 * failure. check_notice brings both dates to one written form before it puts them into the letter,
 * and it empties the time-bar fields. judge_notice fills those fields from the dates, the days and
 * the caller's today, so a stored bar is never relied on.
 */
#include "domain/registers/notices.hpp"

#include <fmt/format.h>

#include "base/utf8_text.hpp"
#include "domain/calendar_date.hpp"
#include "domain/text_fields.hpp"

namespace kv {

std::string fill_placeholders(std::string_view text, const PlaceholderTable& table) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    std::size_t open = text.find("{{", pos);
    if (open == std::string_view::npos) {
      out.append(text.substr(pos));
      break;
    }
    out.append(text.substr(pos, open - pos));
    // Searching from open + 2 keeps the name's length from going negative. In "Hi {{ date }}!"
    // open is 3 and close is 11, so the name is cut from 5 with length 6, and copying resumes at
    // 13.
    std::size_t close = text.find("}}", open + 2);
    if (close == std::string_view::npos) {
      out.append(text.substr(open));
      break;
    }
    std::string_view name = trim_unicode(text.substr(open + 2, close - open - 2));
    if (auto it = table.find(name); it != table.end()) {
      out.append(it->second);
    } else {
      out.append(text.substr(open, close + 2 - open));
    }
    pos = close + 2;
  }
  return out;
}

std::string notice_number(std::int64_t number) { return fmt::format("N-{:03}", number); }

void judge_notice(Notice& n, std::chrono::sys_days today) {
  std::optional<std::chrono::sys_days> given;
  if (n.status != "draft" && n.date) given = read_calendar_date(*n.date);
  // Cleared first, so an old date survives neither the early return nor a result that has no date.
  n.time_bar.reset();
  if (n.days <= 0) {
    n.time_bar_state = TimeBar{};
    return;
  }
  auto event = n.event_date ? read_calendar_date(*n.event_date) : std::nullopt;
  TimeBarResult result = time_bar(event, given, n.days, today);
  if (result.date) n.time_bar = calendar_date_text(*result.date);
  n.time_bar_state = result.bar;
}

namespace {

Result<std::optional<std::string>> canonical_date(const std::optional<std::string>& text, std::string_view label) {
  auto trimmed = KV_TRY(optional_date(text, label));
  if (!trimmed) return trimmed;
  // The unchecked dereference relies on optional_date letting through only text that
  // read_calendar_date can read.
  return std::optional<std::string>(calendar_date_text(*read_calendar_date(*trimmed)));
}

}  // namespace

Result<Notice> check_notice(const Notice& in) {
  Notice n = in;
  n.no = std::string(trim_unicode(in.no));
  n.subject = std::string(trim_unicode(in.subject));
  if (n.no.empty() || n.subject.empty()) return fail(CommandError::invalid("A notice needs a number and a subject."));
  if (n.status != "draft" && n.status != "sent" && n.status != "acknowledged" && n.status != "closed") {
    return fail(CommandError::invalid("Choose a status."));
  }
  n.date = KV_TRY(canonical_date(in.date, "Notice date"));
  n.event_date = KV_TRY(canonical_date(in.event_date, "Event date"));
  if (n.status != "draft" && !n.date) return fail(CommandError::invalid("Set the date the notice was sent."));
  // Negative days become 0 here, which judge_notice takes as no time bar; a template with negative
  // days is refused instead.
  if (n.days < 0) n.days = 0;
  if (n.event_date) {
    // Until an event date is given the body keeps its placeholders, so a later save can still fill
    // them.
    n.body = fill_placeholders(in.body, {{"event_date", *n.event_date}, {"date", n.date.value_or("")}});
  }
  n.time_bar.reset();
  n.time_bar_state.reset();
  return n;
}

Result<NoticeTemplate> check_notice_template(const NoticeTemplate& in) {
  NoticeTemplate t = in;
  t.form = std::string(trim_unicode(in.form));
  t.clause = std::string(trim_unicode(in.clause));
  t.title = std::string(trim_unicode(in.title));
  if (t.form.empty() || t.title.empty()) {
    return fail(CommandError::invalid("A template needs a contract form and a title."));
  }
  if (t.days < 0) return fail(CommandError::invalid("The time-bar cannot be negative."));
  // Whatever the input says, a template that passes here is marked as not built in.
  t.builtin = false;
  return t;
}

}  // namespace kv
