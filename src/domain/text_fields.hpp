#pragma once
// Checks of the texts users type into forms: required names, optional dates.
// Every text is trimmed of Unicode white space before it is checked.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/stored_text.hpp"  // count_chars, check_cell_chars: the length rule of stored texts

namespace kv {

inline constexpr std::size_t kMaxNameChars = 200;

// The trimmed text. Empty gives invalid "{label} is required."; more than 200
// characters (after trimming) gives invalid "{label} is too long (200 characters at most).".
Result<std::string> require_text(std::string_view text, std::string_view label);

inline constexpr std::size_t kMaxShortNameChars = 120;

// The trimmed text, 1 to 120 characters; otherwise invalid "{label} is required
// (120 characters at most).". The names of codes, fields, baselines, layouts and filters.
Result<std::string> required_name(std::string_view text, std::string_view label);

// A name stored in a project's table that its commands take through
// required_name: where it is stored and its label. A project file's rows meet
// the same limit (repo/files/row_copy.cpp reads kStoredShortNames).
struct StoredShortName {
  std::string_view table, column, label;
};
inline constexpr StoredShortName kCodeTypeName{"code_types", "name", "Code type name"};
inline constexpr StoredShortName kCodeValueCode{"code_values", "code", "Code"};
inline constexpr StoredShortName kFieldName{"udfs", "name", "Field name"};
inline constexpr StoredShortName kBaselineName{"baselines", "name", "Baseline name"};
inline constexpr StoredShortName kResourceName{"resources", "name", "Name"};
inline constexpr StoredShortName kStoredShortNames[] = {kCodeTypeName, kCodeValueCode, kFieldName, kBaselineName,
                                                        kResourceName};

// required_name under the stored name's label.
inline Result<std::string> required_name(std::string_view text, const StoredShortName& name) {
  return required_name(text, name.label);
}

// True for a real calendar date written YYYY-MM-DD (month and day of one or two
// digits); 2024-02-30 is false. The text is not trimmed here.
bool is_calendar_date(std::string_view text);

// The day of a calendar date written YYYY-MM-DD (as is_calendar_date; not
// trimmed); none when the text is not one.
std::optional<std::chrono::sys_days> calendar_day(std::string_view text);

// The calendar date written again as YYYY-MM-DD with two-digit month and day
// (2024-3-5 -> 2024-03-05); none when the text is not a calendar date.
std::optional<std::string> canonical_date(std::string_view text);

// The trimmed text as canonical_date, else invalid "{label} must be a date (YYYY-MM-DD).".
Result<std::string> required_date(std::string_view text, std::string_view label);

// None stays none; a blank text becomes none; otherwise the trimmed text, which
// must be a calendar date, else invalid "{label} must be a date (YYYY-MM-DD).".
Result<std::optional<std::string>> optional_date(const std::optional<std::string>& text, std::string_view label);

// The stored form of a date that is_calendar_date accepts: month and day
// zero-padded (2024-3-5 -> 2024-03-05), so that stored dates compare as text.
std::string date_text(std::string_view calendar_date);

// A required date: trimmed, a calendar date, else invalid "{label} must be a
// date (YYYY-MM-DD)." (a blank text too); answers its date_text.
Result<std::string> date_field(std::string_view text, std::string_view label);

// optional_date, with the date in its date_text form.
Result<std::optional<std::string>> optional_date_field(const std::optional<std::string>& text, std::string_view label);

// Invalid "Completion must be on or after the start date." when both are
// calendar dates and the completion's day comes before the start's, compared
// as days (2024-9-30 comes before 2024-10-01, 2024-2-1 before 2024-12-1).
Result<void> check_completion_not_before_start(const std::optional<std::string>& start,
                                               const std::optional<std::string>& completion);

// invalid "{label} must be a date (YYYY-MM-DD).".
CommandError not_a_date_error(std::string_view label);

}  // namespace kv
