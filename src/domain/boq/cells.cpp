/*
 * Maps a cell key through one fixed column table to a database column and a value rule, and turns
 * typed text into the value to bind. parse_cell_key resolves the key, and the column definition it
 * yields drives convert_cell_value or take_cell_value, whose result carries flags for the checks
 * that need stored data. User-defined values and calendar dates are checked from their text alone.
 * No state is kept between calls.
 */
#include "domain/boq/cells.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "domain/boq/text.hpp"
#include "base/decimal.hpp"
#include "base/figure_range.hpp"
#include "base/utf8_text.hpp"

namespace kv::boq {

namespace {

using R = CellRule;
using C = CellColumn;

// A limit of 0 means that no length is checked, which is how check_column_chars passes over the
// number and choice columns. The last member is set for the budget alone and selects its ×100
// scale.
constexpr std::array<CellColumnDef, 13> kColumns = {{
    {"ref", C::Ref, "ref", R::TrimmedText, 60, "BOQ ID"},
    {"description", C::Description, "description", R::Text, 20000, "Description"},
    {"unit", C::Unit, "unit", R::TrimmedText, 20, "Unit"},
    {"qty", C::Qty, "qty_s", R::Number, 0, "Quantity"},
    {"rate", C::Rate, "rate_s", R::Number, 0, "Rate"},
    {"budget", C::Budget, "budget_c", R::OptionalNumber, 0, "Budget", true},
    {"feePct", C::FeePct, "fee_pct_s", R::OptionalNumber, 0, "Fee %"},
    {"basis", C::Basis, "basis", R::Basis, 0, "Basis"},
    {"resourceId", C::ResourceId, "resource_id", R::Resource, 0, "Resource"},
    {"activityCode", C::ActivityCode, "activity_code", R::TrimmedText, 60, "Activity code"},
    {"section", C::Section, "section", R::Text, 200, "Section"},
    {"remarks", C::Remarks, "remarks", R::Text, 20000, "Remarks"},
    {"isSummary", C::IsSummary, "is_summary", R::Summary, 0, "Summary"},
}};

CommandError unknown_field() { return CommandError::invalid("Unknown field."); }

Result<void> limited(const CellColumnDef& column, std::string_view text) {
  if (char_count(text) > column.limit) {
    return fail(CommandError::invalid(fmt::format("{} is too long ({} characters at most).", column.label, grouped_integer(static_cast<std::int64_t>(column.limit)))));
  }
  return ok();
}

}  // namespace

Result<void> check_column_chars(std::string_view key, std::string_view text, std::string_view prefix) {
  const CellColumnDef* column = find_cell_column(key);
  if (!column || column->limit == 0 || char_count(text) <= column->limit) return ok();
  return fail(CommandError::invalid(
      fmt::format("{}{} is too long ({} characters at most).", prefix, column->label,
                  grouped_integer(static_cast<std::int64_t>(column->limit)))));
}

namespace {

// The column decides the scale: 12.5 becomes 1250 for the budget and 125000 for the other number
// columns.
Result<std::int64_t> stored_number(const CellColumnDef& column, std::string_view text) {
  Decimal value = KV_TRY(parse_number_field(text, column.label));
  return column.money ? store_c(value) : store_s(value);
}

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

bool is_valuation_basis(std::string_view key) {
  return std::find(kValuationBases.begin(), kValuationBases.end(), key) != kValuationBases.end();
}

const CellColumnDef* find_cell_column(std::string_view key) {
  for (const auto& column : kColumns)
    if (column.key == key) return &column;
  return nullptr;
}

const CellColumnDef* find_item_column(std::string_view name) {
  for (const auto& column : kColumns)
    if (column.name == name) return &column;
  return nullptr;
}

// A key with a known prefix is settled inside the loop: "udf:12" gives id 12, while "udf:x" is
// refused there and never reaches the column table.
Result<CellKey> parse_cell_key(std::string_view key) {
  for (auto [prefix, kind] : {std::pair{std::string_view("udf:"), CellKey::Kind::Udf},
                              std::pair{std::string_view("code:"), CellKey::Kind::Code}}) {
    if (!key.starts_with(prefix)) continue;
    auto id = read_int32(key.substr(prefix.size()));
    if (!id) return fail(unknown_field());
    return CellKey{kind, nullptr, *id};
  }
  const CellColumnDef* column = find_cell_column(key);
  if (!column) return fail(CommandError::invalid(fmt::format("The field {} cannot be edited here.", key)));
  return CellKey{CellKey::Kind::Column, column, 0};
}

// The result is a view into either `text` or `buffer`, so both must outlive it, and `buffer` must
// not be changed while it is in use.
std::string_view stored_item_text(std::string_view text, std::string& buffer) {
  if (is_clean_text(text)) return text;
  clean_text_into(buffer, text);
  return buffer;
}

Result<ConvertedCell> convert_cell_value(const CellColumnDef& column, std::string_view text) {
  ConvertedCell out;
  const std::string_view trimmed = trim_unicode(text);
  std::string cleaned;
  switch (column.rule) {
    case R::TrimmedText:
      // The length is taken from the text as typed, before cleaning and trimming, so surrounding
      // blanks count towards the limit.
      KV_CHECK(limited(column, text));
      out.value = std::string(trim_unicode(stored_item_text(text, cleaned)));
      break;
    case R::Text:
      KV_CHECK(limited(column, text));
      out.value = std::string(stored_item_text(text, cleaned));
      break;
    case R::Number:
      out.value = KV_TRY(stored_number(column, text));
      break;
    case R::OptionalNumber:
      // A blank leaves `value` at its initial monostate, which is bound as NULL; 0 has to be typed
      // to be stored.
      if (!trimmed.empty()) out.value = KV_TRY(stored_number(column, text));
      break;
    case R::Basis:
      if (trimmed.empty()) break;
      if (!is_valuation_basis(trimmed)) return fail(CommandError::invalid("Unknown valuation basis."));
      out.value = std::string(trimmed);
      break;
    case R::Resource:
      // Text that is no 32-bit integer clears the resource instead of failing. Whether a parsed id
      // exists cannot be told here, so the flag passes that check on to the caller.
      if (auto id = read_int32(trimmed)) {
        out.value = std::int64_t{*id};
        out.check_resource = true;
      }
      break;
    case R::Summary: {
      // The comparison uses the untrimmed text, so " 1" counts as not set.
      bool set = text == "1" || text == "true";
      out.value = std::int64_t{set ? 1 : 0};
      out.clears_summary = !set;
      break;
    }
  }
  return out;
}

// Moves the text only when conversion would give the same bytes, that is, when it is clean and,
// for a trimmed column, has no outer blanks. Otherwise it goes on as a view, still unmoved, to the
// general conversion.
Result<ConvertedCell> take_cell_value(const CellColumnDef& column, std::string&& text) {
  const bool text_rule = column.rule == R::Text || column.rule == R::TrimmedText;
  if (!text_rule || !is_clean_text(text) || (column.rule == R::TrimmedText && trim_unicode(text).size() != text.size())) {
    return convert_cell_value(column, std::string_view(text));
  }
  KV_CHECK(limited(column, text));
  ConvertedCell out;
  out.value = std::move(text);
  return out;
}

bool is_calendar_date(std::string_view text) {
  auto dash1 = text.find('-');
  if (dash1 == std::string_view::npos) return false;
  auto dash2 = text.find('-', dash1 + 1);
  if (dash2 == std::string_view::npos) return false;
  // Accepts plain digits only, so a sign, a blank or a third dash fails. The length bound of at
  // most four digits also keeps `n` from overflowing.
  auto number = [](std::string_view part, std::size_t min, std::size_t max) -> std::optional<int> {
    if (part.size() < min || part.size() > max) return std::nullopt;
    int n = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    return n;
  };
  auto year = number(text.substr(0, dash1), 4, 4);
  auto month = number(text.substr(dash1 + 1, dash2 - dash1 - 1), 1, 2);
  auto day = number(text.substr(dash2 + 1), 1, 2);
  if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month was checked before it is used as an index. February gains a day in leap years:
  // 2024-2-29 passes, 2023-2-29 does not.
  int days = kDays[*month - 1] + (*month == 2 && is_leap_year(*year) ? 1 : 0);
  return *day <= days;
}

// A type other than these three passes unchecked. For a number only the success of the parse
// matters, and the parsed value is dropped.
Result<void> check_udf_value(std::string_view type, const std::vector<std::string>& options, std::string_view value) {
  if (type == "date" && !is_calendar_date(value)) return fail(CommandError::invalid("Dates are YYYY-MM-DD."));
  if (type == "list" && std::find(options.begin(), options.end(), value) == options.end()) {
    return fail(CommandError::invalid("Choose a value from the list."));
  }
  if (type == "number") KV_TRY(parse_number_field(value, "Value"));
  return ok();
}

}  // namespace kv::boq
