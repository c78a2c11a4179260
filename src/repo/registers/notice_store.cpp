/*
 * Stores notices and their templates in SQLite, and converts a notice's time-bar state to and from
 * JSON. Callers pass in the connection, and the writing functions also take the current time as
 * `now`, so one value can stamp several related writes. Deleting only fills `deleted_at`; the row
 * stays, and queries that must ignore deleted rows filter on that column themselves. Failures come
 * back as `Result` errors, with a missing row or a duplicate notice number turned into a specific
 * message where one is useful.
 */
#include "repo/registers/notice_store.hpp"

#include <sqlite3.h>

#include <algorithm>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/json.hpp"
#include "base/ulid.hpp"
#include "repo/json_record.hpp"
#include "repo/sql.hpp"

namespace kv {

namespace {

// Position is meaning here: encode indexes this array by the enum's integer value and decode casts
// the index back. The order must therefore match `TimeBar::State`; "open", at index 2, stands for
// the enumerator whose value is 2. A new state also has to be added to the error text in decode,
// which spells the names out.
constexpr std::string_view kStates[] = {"inTime", "late", "open", "barred", "noEvent"};

// Both directions of the codec use this one test, so `days` is written for exactly the states in
// which it is later required.
bool has_days(TimeBar::State s) {
  return s == TimeBar::State::Late || s == TimeBar::State::Open || s == TimeBar::State::Barred;
}

}  // namespace

Json CodecOps<TimeBarJson>::encode(const TimeBar& bar) {
  Json out{{"state", kStates[static_cast<int>(bar.state)]}};
  if (has_days(bar.state)) out["days"] = bar.days;
  return out;
}

// Returns false with `reason` set on failure. `out` may already be partly overwritten by then,
// since the state is assigned before `days` is read, so callers should use it only after a true
// result.
bool CodecOps<TimeBarJson>::decode(const Json& value, TimeBar& out, std::string& reason) {
  JsonRecord bar(value, "TimeBar");
  std::string tag = bar.text("state");
  // Checked first so that a missing or mistyped `state` keeps its own error instead of being
  // reported as an unknown variant.
  if (!bar.error()) {
    auto it = std::find(std::begin(kStates), std::end(kStates), tag);
    if (it == std::end(kStates)) {
      bar.refuse(fmt::format("unknown variant `{}`, expected one of `inTime`, `late`, `open`, `barred`, `noEvent`", tag));
    } else {
      out.state = static_cast<TimeBar::State>(it - std::begin(kStates));
      // For a state without days, any `days` in the input is not read and the field becomes 0, so
      // no earlier value lingers in `out`.
      out.days = has_days(out.state) ? bar.int32("days") : 0;
    }
  }
  if (bar.error()) return reason = *bar.error(), false;
  return true;
}

Result<std::vector<NoticeTemplate>> read_notice_templates(Connection& conn) {
  Statement stmt = KV_TRY(bound(conn,
                                "SELECT id, form, clause, type, title, body, days, builtin FROM notice_templates "
                                "WHERE deleted_at IS NULL ORDER BY form, title"));
  return read_rows<NoticeTemplate>(stmt);
}

Result<bool> notice_template_is_builtin(Connection& conn, std::int32_t id) {
  auto row = single(conn, "SELECT builtin FROM notice_templates WHERE id = ?1 AND deleted_at IS NULL", id);
  if (!row) {
    // Replaces the generic not-found error with the template message; other database errors pass
    // through unchanged.
    if (row.error().kind == CommandError::Kind::NotFound) return fail(CommandError::not_found(kTemplateNotFound));
    return fail(row.error());
  }
  return row->column_int64(0) != 0;
}

// `builtin` is the literal 0 in the SQL, so a template added here can never be built in, whatever
// `t` says. `?8` is bound once and fills both timestamps.
Result<std::int32_t> insert_notice_template(Connection& conn, const NoticeTemplate& t, const std::string& now) {
  KV_CHECK(execute(conn,
                   "INSERT INTO notice_templates (uuid, form, clause, type, title, body, days, builtin, created_at, "
                   "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0, ?8, ?8)",
                   new_ulid(), t.form, t.clause, t.kind, t.title, t.body, t.days, now));
  // The rowid belongs to the connection's latest insert, so it must be read before anything else
  // inserts on it.
  return static_cast<std::int32_t>(conn.last_insert_rowid());
}

Result<void> update_notice_template(Connection& conn, std::int32_t id, const NoticeTemplate& t, const std::string& now) {
  return execute(conn,
                 "UPDATE notice_templates SET form = ?2, clause = ?3, type = ?4, title = ?5, body = ?6, days = ?7, "
                 "updated_at = ?8 WHERE id = ?1",
                 id, t.form, t.clause, t.kind, t.title, t.body, t.days, now);
}

// The WHERE clause does the guarding: a built-in, already deleted or unknown id matches no row,
// and the result is false rather than an error.
Result<bool> delete_notice_template(Connection& conn, std::int32_t id, const std::string& now) {
  KV_CHECK(execute(conn, "UPDATE notice_templates SET deleted_at = ?2 WHERE id = ?1 AND builtin = 0 AND deleted_at IS NULL",
                   id, now));
  return conn.changes() > 0;
}

// Column numbers below follow the SELECT order, so adding or moving a column means renumbering the
// reads.
Result<std::vector<Notice>> read_notices(Connection& conn, std::int32_t project_id) {
  Statement stmt = KV_TRY(bound(conn,
                                "SELECT id, no, template_id, type, clause, date, event_date, days, recipient, subject, "
                                "status, body, claim_id FROM notices WHERE project_id = ?1 AND deleted_at IS NULL ORDER BY no",
                                project_id));
  std::vector<Notice> out;
  while (KV_TRY(next_row(stmt))) {
    // Read at 64 bits so the range can be tested before narrowing. A stored 2147483648 would not
    // fit in 32 bits; it fails the whole call, and no partial list is returned.
    std::int64_t days = stmt.column_int64(7);
    if (days < std::numeric_limits<std::int32_t>::min() || days > std::numeric_limits<std::int32_t>::max()) {
      return fail(CommandError::database("A stored notice period is out of range."));
    }
    Notice n;
    n.id = stmt.column_int32(0);
    n.no = stmt.column_text(1);
    n.template_id = stmt.column_opt_int32(2);
    n.kind = stmt.column_text(3);
    n.clause = stmt.column_text(4);
    n.date = stmt.column_opt_text(5);
    n.event_date = stmt.column_opt_text(6);
    n.days = static_cast<std::int32_t>(days);
    n.recipient = stmt.column_text(8);
    n.subject = stmt.column_text(9);
    n.status = stmt.column_text(10);
    n.body = stmt.column_text(11);
    n.claim_id = stmt.column_opt_int32(12);
    out.push_back(std::move(n));
  }
  return out;
}

Result<std::int32_t> notice_project(Connection& conn, std::int32_t notice_id) {
  auto row = single(conn, "SELECT project_id FROM notices WHERE id = ?1 AND deleted_at IS NULL", notice_id);
  if (!row) {
    if (row.error().kind == CommandError::Kind::NotFound) return fail(CommandError::not_found(kNoticeNotFound));
    return fail(row.error());
  }
  return row->column_int32(0);
}

// Has no `deleted_at` filter, so deleted notices still count: three notices with one deleted give
// 3.
Result<std::int64_t> count_notices(Connection& conn, std::int32_t project_id) {
  Statement row = KV_TRY(single(conn, "SELECT COUNT(*) FROM notices WHERE project_id = ?1", project_id));
  return row.column_int64(0);
}

Result<DraftProject> read_draft_project(Connection& conn, std::int32_t project_id) {
  // Joins code and name in SQL, so "P1" and "Bridge" become "P1 — Bridge" as the first field.
  Statement row = KV_TRY(
      single(conn, "SELECT code || ' \u2014 ' || name, client, consultant FROM projects WHERE id = ?1", project_id));
  return DraftProject{row.column_text(0), row.column_text(1), row.column_text(2)};
}

namespace {

// Shared by notice insert and update. It needs the extended code because the primary constraint
// code is the same for unique, foreign-key and not-null violations, and only the first should
// blame the number.
Result<void> written(DbResult<void> done) {
  if (done) return ok();
  if (done.error().extended_code == SQLITE_CONSTRAINT_UNIQUE) {
    return fail(CommandError::invalid("That notice number is already used."));
  }
  return fail(map_db_error(done.error()));
}

}  // namespace

Result<std::int32_t> insert_notice(Connection& conn, std::int32_t project_id, const Notice& n, const std::string& now) {
  // Bound and run separately, so that the raw database result reaches `written` with its extended
  // code.
  Statement stmt = KV_TRY(bound(conn,
                                "INSERT INTO notices (uuid, project_id, no, template_id, type, clause, date, event_date, "
                                "days, recipient, subject, status, body, claim_id, created_at, updated_at) VALUES (?1, ?2, "
                                "?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?15)",
                                new_ulid(), project_id, n.no, n.template_id, n.kind, n.clause, n.date, n.event_date,
                                n.days, n.recipient, n.subject, n.status, n.body, n.claim_id, now));
  KV_CHECK(written(stmt.run()));
  return static_cast<std::int32_t>(conn.last_insert_rowid());
}

// `n.id` must hold a value, as it is dereferenced unchecked. Every editable column is overwritten
// from `n`, so pass a complete notice, not just the changed fields.
Result<void> update_notice(Connection& conn, const Notice& n, const std::string& now) {
  Statement stmt = KV_TRY(bound(conn,
                                "UPDATE notices SET no = ?2, template_id = ?3, type = ?4, clause = ?5, date = ?6, "
                                "event_date = ?7, days = ?8, recipient = ?9, subject = ?10, status = ?11, body = ?12, "
                                "claim_id = ?13, updated_at = ?14 WHERE id = ?1",
                                *n.id, n.no, n.template_id, n.kind, n.clause, n.date, n.event_date, n.days, n.recipient,
                                n.subject, n.status, n.body, n.claim_id, now));
  return written(stmt.run());
}

Result<void> delete_notice_row(Connection& conn, std::int32_t id, const std::string& now) {
  return execute(conn, "UPDATE notices SET deleted_at = ?2 WHERE id = ?1", id, now);
}

// Copies the date into the claim's JSON only if the `notice_date` key is absent, so the first
// recorded date stays. A key holding null also counts as present.
Result<void> record_claim_notice_date(Connection& conn, std::int32_t claim_id, const std::string& date,
                                      const std::string& now) {
  Statement row = KV_TRY(single(conn, "SELECT data FROM register_rows WHERE id = ?1", claim_id));
  // With exceptions turned off, malformed text yields a discarded value, which is not an object
  // and so takes the early return below.
  Json data = Json::parse(row.column_text(0), nullptr, false);
  // Rows written by this system always hold an object; anything else is left alone
  // rather than replaced, so that no stored value is lost.
  if (!data.is_object() || data.contains("notice_date")) return ok();
  data["notice_date"] = date;
  // The `replace` handler substitutes invalid UTF-8 with U+FFFD; the default handler would throw
  // out of a function that reports errors through `Result`.
  return execute(conn, "UPDATE register_rows SET data = ?2, updated_at = ?3 WHERE id = ?1", claim_id,
                 data.dump(-1, ' ', false, Json::error_handler_t::replace), now);
}

}  // namespace kv
