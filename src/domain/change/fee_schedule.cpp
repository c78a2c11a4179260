/*
 * Reads a fee schedule in one downward pass: the first header row found fixes the columns, then
 * the rows below it are gathered into stages by name. A column the header lacks reads as empty
 * text, and so as 0. Sums go through add_to, so a total that does not fit ends the reading with an
 * error instead of a partial result. The last two functions work on the finished stages.
 */
#include "domain/change/fee_schedule.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

namespace kv::change {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which
  // plain char can give for bytes above 127.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

bool begins(std::string_view text, std::initializer_list<std::string_view> prefixes) {
  const std::string low = lower(text);
  return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return low.starts_with(p); });
}

struct Columns {
  // Needs no optional, since a row counts as the header only once its stage column is found.
  std::size_t stage = 0;
  std::optional<std::size_t> deliverable, share, amount;
};

// Returns the cell's own column number, not its place in row.cells, because cell() looks texts up
// by column.
std::optional<std::size_t> leftmost(const TextRow& row, auto&& matches) {
  for (const TextCell& cell : row.cells)
    if (matches(cell.text)) return cell.col;
  return std::nullopt;
}

const std::string& cell(const TextRow& row, std::optional<std::size_t> column) {
  // Static, so that the reference returned for a missing column outlives the call.
  static const std::string empty;
  return column ? row.at(*column) : empty;
}

// A number of the schedule: trailing "%" signs and every "," dropped; not a number reads 0.
Decimal number(std::string text, bool percent) {
  if (percent) {
    while (!text.empty() && text.back() == '%') text.pop_back();
    std::erase(text, ',');
  }
  return parse_decimal_or_zero(text);
}

// sum += value, or the scaled-overflow error of the value that would not fit.
Result<void> add_to(Decimal& sum, const Decimal& value) {
  auto next = sum.checked_add(value);
  if (!next) return fail(scale_overflow_error(value));
  sum = *next;
  return ok();
}

}  // namespace

Result<std::vector<ScheduleStage>> read_fee_schedule(const std::vector<TextRow>& rows) {
  std::optional<std::size_t> header;
  Columns cols;
  // The limit tests the row's index in the sheet, not r: rows without text are not in the list,
  // yet they count towards the limit.
  for (std::size_t r = 0; r < rows.size() && rows[r].index < kScheduleHeaderRows && !header; ++r) {
    if (auto stage = leftmost(rows[r], [](const std::string& t) { return begins(t, {"stage", "phase"}); })) {
      header = r;
      cols.stage = *stage;
      cols.deliverable =
          leftmost(rows[r], [](const std::string& t) { return begins(t, {"deliverable", "description", "document"}); });
      cols.share = leftmost(rows[r], [](const std::string& t) { return begins(t, {"share", "weight", "%"}); });
      // Only the start of a heading counts, so "Fee %" is an amount column and not a share column.
      cols.amount = leftmost(rows[r], [](const std::string& t) { return begins(t, {"amount", "fee", "value"}); });
    }
  }
  if (!header) return fail(CommandError::invalid("No header row with Stage / Phase found."));

  std::vector<ScheduleStage> stages;
  std::string current;
  for (std::size_t r = *header + 1; r < rows.size(); ++r) {
    const auto& row = rows[r];
    // A "total" row also becomes the current name, so unnamed rows under it are skipped too, until
    // another stage is named.
    if (const std::string& named = cell(row, cols.stage); !named.empty()) current = named;
    if (current.empty() || lower(current).starts_with("total")) continue;
    // Names are compared exactly: a name that returns further down joins its earlier entry, but
    // "Design" and "design" are two stages.
    auto entry = std::find_if(stages.begin(), stages.end(), [&](const ScheduleStage& s) { return s.name == current; });
    if (entry == stages.end()) entry = stages.insert(stages.end(), ScheduleStage{.name = current});
    const Decimal share = number(cell(row, cols.share), true);
    const Decimal amount = number(cell(row, cols.amount), false);
    if (const std::string& name = cell(row, cols.deliverable); cols.deliverable && !name.empty()) {
      // On a deliverable's row the share cell is its weight within the stage and is not added to
      // the stage's share. A weight of 0 becomes 1, so that the deliverable still counts.
      entry->deliverables.emplace_back(name, share.is_zero() ? Decimal(1) : share);
    } else {
      KV_CHECK(add_to(entry->share, share));
    }
    KV_CHECK(add_to(entry->amount, amount));
  }
  if (stages.empty()) return fail(CommandError::invalid("No stages were found below the header."));
  return stages;
}

Result<Decimal> schedule_total_amount(const std::vector<ScheduleStage>& stages) {
  Decimal total;
  for (const ScheduleStage& s : stages) KV_CHECK(add_to(total, s.amount));
  return total;
}

Result<Decimal> schedule_share(const ScheduleStage& stage, const Decimal& base) {
  if (!stage.share.is_zero()) return stage.share;
  if (base.sign() <= 0) return Decimal();
  // Multiplying first lets the 4-place rounding fall on the per cent itself: 250 on a base of 2000
  // is 25000 ÷ 2000 = 12.5. Overflow in either step leaves share empty and is reported once below.
  auto scaled = stage.amount.checked_mul(Decimal(100));
  auto share = scaled ? scaled->checked_div(base, 4, Rounding::HalfAwayFromZero) : std::nullopt;
  if (!share) return fail(scale_overflow_error(stage.amount));
  return *share;
}

}  // namespace kv::change
