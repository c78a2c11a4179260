#pragma once
// The stored schedules of a project: storing one read XER file as a new
// version in one short write transaction, the list, the schedule's project,
// the baseline mark and the removal for good.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal.hpp"
#include "base/result.hpp"
#include "domain/schedule/xer_schedule.hpp"
#include "repo/db.hpp"
#include "repo/record.hpp"

namespace kv {

inline constexpr std::string_view kScheduleNotFound = "Schedule not found.";
inline constexpr std::string_view kSavingSchedule = "Saving activities, relationships and cost loading";

struct ScheduleRow {
  std::int32_t id = 0;
  std::string source_file, name;
  std::optional<std::string> data_date, start, finish;
  std::int32_t version = 0;
  bool is_baseline = false;
  std::int32_t activities = 0;
  std::int64_t cost_c = 0;
  std::string imported_at;
};

// What the storing calls back: `progress` reports a percent and answers true
// once the job is cancelled; `cancelled` is asked just before the commit;
// `committed` is told right after it.
struct ScheduleStoreHooks {
  std::function<bool(std::uint8_t percent)> progress;
  std::function<bool()> cancelled;
  std::function<void()> committed;
};

// In one transaction: the new schedule row (the next version of the project,
// the baseline when no live schedule is), its rows, the project's version
// raised, the audit row "schedule"/"import". A cancellation seen before the
// commit rolls everything back and answers none. Progress: 70 + 20·i/n before
// activity i for every 5,000th i.
Result<std::optional<std::int32_t>> store_schedule(Connection& conn, std::int32_t project_id, std::int32_t user_id,
                                                   const std::string& source_file, const ScheduleRecords& records,
                                                   const ScheduleStoreHooks& hooks);

// The project's live schedules, highest version first.
Result<std::vector<ScheduleRow>> list_project_schedules(Connection& conn, std::int32_t project_id);

// The project of a live schedule; notFound "Schedule not found." otherwise.
Result<std::int32_t> schedule_project_id(Connection& conn, std::int32_t schedule_id);

// Marks the schedule the project's baseline and every other row of the project not.
Result<void> mark_schedule_baseline(Connection& conn, std::int32_t project_id, std::int32_t schedule_id);

// Removes the schedule row for good; its child rows go with it.
Result<void> remove_schedule(Connection& conn, std::int32_t schedule_id);

// One listed schedule as the screens read it.
template <>
struct Describe<ScheduleRow> {
  using T = ScheduleRow;
  static constexpr std::string_view path = "repo::schedule::ScheduleRow";
  static constexpr auto fields = std::tuple{Field{"id", &T::id},
                                            Field{"sourceFile", &T::source_file},
                                            Field{"name", &T::name},
                                            Field{"dataDate", &T::data_date},
                                            Field{"start", &T::start},
                                            Field{"finish", &T::finish},
                                            Field{"version", &T::version},
                                            Field{"isBaseline", &T::is_baseline},
                                            Field{"activities", &T::activities},
                                            Field{"cost", &T::cost_c, {}, AsText<money_text_from_c>{}},
                                            Field{"importedAt", &T::imported_at}};
};

}  // namespace kv
