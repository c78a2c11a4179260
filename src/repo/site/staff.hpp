#pragma once
// Positions, staff and their daily attendance.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/decimal.hpp"
#include "repo/db.hpp"
#include "repo/record.hpp"

namespace kv {

// A rated job title: `unit` is day, week or month, `rate_s` the rate ×10,000.
struct PositionRecord {
  std::optional<std::int32_t> id;
  std::string title;
  std::string unit;
  std::int64_t rate_s = 0;
  std::optional<std::int32_t> item_id;
};

struct StaffRecord {
  std::optional<std::int32_t> id;
  std::string name;
  std::string id_no;
  std::int32_t position_id = 0;
  std::optional<std::string> start;
  std::optional<std::string> end;
};

// One attendance row with the member's present position and its rate.
struct AttendanceCell {
  std::int32_t staff_id = 0;
  std::string date;
  std::int64_t units_s = 0;
  std::int32_t position_id = 0;
  std::int64_t rate_s = 0;
};

// The project's live positions by title, its live staff by name (text order).
Result<std::vector<PositionRecord>> list_positions(Connection& conn, std::int32_t project_id);
Result<std::vector<StaffRecord>> list_staff(Connection& conn, std::int32_t project_id);

// Inserts (no id; new ULID, created_at = updated_at = now) or updates the
// record; answers its id.
Result<std::int32_t> write_position(Connection& conn, std::int32_t project_id, const PositionRecord& position);
Result<std::int32_t> write_staff(Connection& conn, std::int32_t project_id, const StaffRecord& staff);
// Soft-deletes the member; its attendance rows stay.
Result<void> delete_staff(Connection& conn, std::int32_t id);

// One joined query: the rows of the project's live staff at live positions
// dated from `first` (inclusive) to `end` (exclusive), as YYYY-MM-DD text.
Result<std::vector<AttendanceCell>> attendance_between(Connection& conn, std::int32_t project_id,
                                                       std::string_view first, std::string_view end);

// Writes (or overwrites) one cell; `units_s` none removes it (no row is no error).
Result<void> set_attendance_cell(Connection& conn, std::int32_t staff_id, std::string_view date,
                                 std::optional<std::int64_t> units_s);

template <>
struct Describe<PositionRecord> {
  static constexpr std::string_view path = "repo::measure::Position";
  static constexpr auto fields = std::tuple{Field{"id", &PositionRecord::id, {.optional = true}},
                                            Field{"title", &PositionRecord::title},
                                            Field{"unit", &PositionRecord::unit},
                                            Field{"rate", &PositionRecord::rate_s, {}, AsText<scaled_text_from_s>{}},
                                            Field{"itemId", &PositionRecord::item_id, {.optional = true}}};
};

template <>
struct Describe<StaffRecord> {
  static constexpr std::string_view path = "repo::measure::StaffMember";
  static constexpr auto fields = std::tuple{Field{"id", &StaffRecord::id, {.optional = true}},
                                            Field{"name", &StaffRecord::name},
                                            Field{"idNo", &StaffRecord::id_no, {.label = "ID / iqama no."}},
                                            Field{"positionId", &StaffRecord::position_id},
                                            Field{"start", &StaffRecord::start, {.optional = true}},
                                            Field{"end", &StaffRecord::end, {.optional = true}}};
};

}  // namespace kv
