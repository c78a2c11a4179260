/*
 * Pairs a plain data record with the table that ties its members to their outward names; a member
 * added to the record has to be entered in the table as well to be described.
 */
#pragma once
// An issue of the register as the listing gives it.
#include <cstdint>
#include <optional>
#include <string>

#include "base/describe.hpp"

namespace kv::control {

// The optional members keep "not set" distinct from an empty text or an id of 0.
struct IssueRow {
  std::int32_t id = 0;
  std::string key;
  std::string kind;
  std::string level;
  std::string title;
  std::string detail;
  std::string status;
  std::optional<std::int32_t> assignee_id;
  std::optional<std::string> assignee;  // the user's name
  std::string note;
  std::string created_at;
  std::optional<std::string> closed_at;
};

}  // namespace kv::control

namespace kv {

// Namespace kv is reopened because a specialization must be declared in a namespace enclosing its
// template; it follows the struct because it takes pointers to its members.
template <>
struct Describe<control::IssueRow> {
  using T = control::IssueRow;
  static constexpr std::string_view path = "repo::control::IssueRow";
  // The outward names are separate literals, so renaming a member does not change them.
  static constexpr auto fields = std::tuple{Field{"id", &T::id},
                                            Field{"key", &T::key},
                                            Field{"kind", &T::kind},
                                            Field{"level", &T::level},
                                            Field{"title", &T::title},
                                            Field{"detail", &T::detail},
                                            Field{"status", &T::status},
                                            Field{"assigneeId", &T::assignee_id},
                                            Field{"assignee", &T::assignee},
                                            Field{"note", &T::note},
                                            Field{"createdAt", &T::created_at},
                                            Field{"closedAt", &T::closed_at}};
};

}  // namespace kv
