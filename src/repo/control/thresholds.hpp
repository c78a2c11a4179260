#pragma once
// A project's cost-control thresholds, stored as one JSON object in
// project_settings.thresholds beside any other members it holds.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/decimal.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "domain/control/issue_checks.hpp"
#include "repo/db.hpp"

namespace kv::control {

// The member as a decimal: a JSON number through its shortest text, a JSON
// text read as a plain or scientific decimal; anything else, a missing member
// or a value that is not an object gives the default. Never fails.
Decimal json_decimal_member(const nlohmann::json& value, std::string_view member, const Decimal& fallback);

// The project's thresholds; no row, an unreadable text or a member of the
// wrong type gives that member's default (cpi 0.95, spi 0.90, voAge 60,
// noticeDays 28). No access check; database failures are returned.
Result<Thresholds> load_thresholds(Connection& conn, std::int32_t project_id);

// The stored text; no row is notFound "Not found.".
Result<std::string> read_thresholds_text(Connection& conn, std::int32_t project_id);

// The text to store: the stored object with the four members set (cpi and spi
// as JSON numbers, the days as integers), its other members kept, the keys in
// byte order, no white space. A stored text that is not a JSON object starts
// from an empty one.
std::string thresholds_text(std::string_view stored, const Thresholds& thresholds);

Result<void> write_thresholds_text(Connection& conn, std::int32_t project_id, const std::string& text);

}  // namespace kv::control
