/*
 * Stores and fetches per-user texts, one row for each user and key. Values pass through as plain
 * text in both directions: nothing here parses or checks them, so a caller that needs valid JSON
 * must ensure it before storing.
 */
#include "repo/users/user_settings.hpp"

namespace kv {

namespace {

constexpr std::string_view kListSettings = "SELECT key, value FROM user_settings WHERE user_id = ?1";
constexpr std::string_view kGet = "SELECT value FROM user_settings WHERE user_id = ?1 AND key = ?2";
// The conflict clause relies on a uniqueness constraint on (user_id, key); a second put for the
// same pair overwrites the value instead of adding a row.
constexpr std::string_view kPut =
    "INSERT INTO user_settings (user_id, key, value) VALUES (?1, ?2, ?3)\n"
    "ON CONFLICT (user_id, key) DO UPDATE SET value = excluded.value";

}  // namespace

DbResult<std::vector<std::pair<std::string, std::string>>> list_user_settings(Connection& conn,
                                                                              std::int32_t user_id) {
  auto stmt = conn.prepare(kListSettings);
  if (!stmt) return tl::unexpected(std::move(stmt).error());
  stmt->bind(1, user_id);
  std::vector<std::pair<std::string, std::string>> out;
  while (true) {
    auto row = stmt->step();
    // A failure midway drops the rows gathered so far, so the caller gets a full list or an error.
    if (!row) return tl::unexpected(std::move(row).error());
    if (!*row) break;
    out.emplace_back(stmt->column_text(0), stmt->column_text(1));
  }
  return out;
}

DbResult<std::optional<std::string>> get_user_setting(Connection& conn, std::int32_t user_id, std::string_view key) {
  auto stmt = conn.prepare(kGet);
  if (!stmt) return tl::unexpected(std::move(stmt).error());
  stmt->bind(1, user_id);
  stmt->bind(2, key);
  auto row = stmt->step();
  if (!row) return tl::unexpected(std::move(row).error());
  // No row gives an empty optional, whereas a stored empty text comes back as a present value.
  if (!*row) return std::optional<std::string>();
  return std::optional<std::string>(stmt->column_text(0));
}

DbResult<void> put_user_setting(Connection& conn, std::int32_t user_id, std::string_view key,
                                std::string_view value_json) {
  auto stmt = conn.prepare(kPut);
  if (!stmt) return tl::unexpected(std::move(stmt).error());
  return stmt->bind_all(user_id, key, value_json).run();
}

}  // namespace kv
