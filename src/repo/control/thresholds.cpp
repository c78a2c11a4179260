/*
 * Reads and writes the thresholds inside a JSON object that may hold other members too. Loading
 * starts from the defaults and replaces each one only when its member can be read, so one bad
 * member does not affect the others. Saving takes three steps: read_thresholds_text gets the
 * stored text, thresholds_text merges the four values into it, and write_thresholds_text stores
 * the result.
 */
#include "repo/control/thresholds.hpp"

#include <charconv>
#include <limits>

#include "repo/sql.hpp"

namespace kv::control {

namespace {

constexpr std::string_view kRead = "SELECT thresholds FROM project_settings WHERE project_id = ?1";

// A JSON integer within the signed 64-bit range; none for anything else.
std::optional<std::int64_t> int64_member(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  // The library also counts unsigned numbers as integers, so this test must come first to catch
  // values above the signed range. A value written as 60.0 is a float and gives none.
  if (it->is_number_unsigned()) {
    auto u = it->get<std::uint64_t>();
    if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return std::int64_t(u);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return std::nullopt;
}

// The nearest double of the decimal's text.
double to_json_double(const Decimal& value) {
  std::string text = value.to_plain_string();
  double d = 0;
  std::from_chars(text.data(), text.data() + text.size(), d);
  return d;
}

}  // namespace

Decimal json_decimal_member(const nlohmann::json& value, std::string_view member, const Decimal& fallback) {
  if (!value.is_object()) return fallback;
  auto it = value.find(member);
  if (it == value.end()) return fallback;
  std::string text;
  if (it->is_number()) {
    char buffer[32];
    // to_chars writes the shortest text that reads back as the same double, so 0.95 becomes
    // exactly "0.95" and not its long binary expansion. It adds no terminator, hence the explicit
    // end.
    auto end = std::to_chars(buffer, buffer + sizeof buffer, it->get<double>());
    text.assign(buffer, end.ptr);
  } else if (it->is_string()) {
    text = it->get<std::string>();
  } else {
    return fallback;
  }
  auto read = parse_decimal(text);
  return read ? *read : fallback;
}

Result<Thresholds> load_thresholds(Connection& conn, std::int32_t project_id) {
  Thresholds t;
  auto row = single(conn, kRead, project_id);
  if (!row) {
    // A project without a settings row is normal and gets the defaults; any other error is passed
    // on.
    if (row.error().kind == CommandError::Kind::NotFound) return t;
    return fail(row.error());
  }
  if (row->is_null(0)) return t;
  nlohmann::json value = nlohmann::json::parse(row->column_text(0), nullptr, false);
  if (!value.is_object()) return t;
  t.cpi = json_decimal_member(value, "cpi", t.cpi);
  t.spi = json_decimal_member(value, "spi", t.spi);
  t.vo_age = int64_member(value, "voAge").value_or(t.vo_age);
  t.notice_days = int64_member(value, "noticeDays").value_or(t.notice_days);
  return t;
}

Result<std::string> read_thresholds_text(Connection& conn, std::int32_t project_id) {
  Statement row = KV_TRY(single(conn, kRead, project_id));
  return row.column_text(0);
}

std::string thresholds_text(std::string_view stored, const Thresholds& t) {
  nlohmann::json value = nlohmann::json::parse(stored, nullptr, false);
  if (!value.is_object()) value = nlohmann::json::object();
  // Going through the nearest double lets the value be written as a JSON number, so 0.95 is stored
  // as 0.95.
  value["cpi"] = to_json_double(t.cpi);
  value["spi"] = to_json_double(t.spi);
  value["voAge"] = t.vo_age;
  value["noticeDays"] = t.notice_days;
  // The replace handler substitutes invalid UTF-8, where the default handler would throw.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<void> write_thresholds_text(Connection& conn, std::int32_t project_id, const std::string& text) {
  return execute(conn, "UPDATE project_settings SET thresholds = ?2 WHERE project_id = ?1", project_id, text);
}

}  // namespace kv::control
