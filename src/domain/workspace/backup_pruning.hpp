#pragma once
// Which automatic and closing copies of a workspace are kept: the newest of
// each of the 14 most recent days that have one, then the newest of each of up
// to 8 older ISO weeks. Days and weeks without copies do not count, and the
// week of the oldest kept day gets no weekly copy of its own.
#include <cstddef>
#include <span>
#include <vector>

#include "domain/workspace/backup_names.hpp"

namespace kv {

inline constexpr std::size_t kKeptBackupDays = 14;
inline constexpr std::size_t kKeptBackupWeeks = 8;

struct CalendarDay {
  int year = 0;
  unsigned month = 0, day = 0;
  bool operator==(const CalendarDay&) const = default;
};

struct IsoWeek {
  int year = 0;  // the ISO week-numbering year
  unsigned week = 0;
  bool operator==(const IsoWeek&) const = default;
};

// The ISO 8601 week of a real date (weeks start on Monday; week 1 holds the
// year's first Thursday).
IsoWeek iso_week(CalendarDay day);

// For copies ordered newest first, by their days: true for each copy to delete.
std::vector<bool> backups_to_prune(std::span<const CalendarDay> newest_first);

}  // namespace kv
