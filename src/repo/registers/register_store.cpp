/*
 * Keeps a project's register rows and two of its settings in SQLite. The cell values of a row sit
 * together in one JSON text column, so reading has two stages: the statement is stepped to its end
 * and copied out, then the texts are parsed and completed, in parallel parts when there are many.
 * Deleting only stamps deleted_at: the list, the counts and the owner lookup pass over such rows,
 * while the numbering of new rows still includes them. A new row takes its reference and sort
 * value from two separate queries before the insert, so the numbers hold only while no other
 * insert comes between.
 */
#include "repo/registers/register_store.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "base/flat_json.hpp"
#include "base/json.hpp"
#include "base/parts.hpp"
#include "base/utf8_chars.hpp"
#include "base/ulid.hpp"
#include "repo/sql.hpp"

namespace kv {

// Only a missing settings row counts as "nothing set"; a failed query is handed on as an error, so
// a database fault is not mistaken for the default period.
Result<std::int64_t> read_notice_days(Connection& conn, std::int32_t project_id) {
  auto row = single(conn, "SELECT thresholds FROM project_settings WHERE project_id = ?1", project_id);
  if (!row) {
    if (row.error().kind == CommandError::Kind::NotFound) return std::int64_t{28};
    return fail(row.error());
  }
  // With exceptions switched off, malformed text gives a discarded value, which is no object and
  // so ends at the default below.
  Json value = Json::parse(row->column_text(0), nullptr, false);
  if (value.is_object()) {
    auto it = value.find("noticeDays");
    if (it != value.end() && it->is_number_integer()) {
      // The JSON library holds a parsed 45 as unsigned and a -3 as signed, so each is fetched as
      // its own type. An unsigned value above the signed 64-bit maximum would change sign in the
      // cast and is left to the default, as is 45.5, which is no integer.
      if (it->is_number_unsigned()) {
        auto u = it->get<std::uint64_t>();
        if (u <= std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::int64_t(u);
      } else {
        return it->get<std::int64_t>();
      }
    }
  }
  return std::int64_t{28};
}

// Starts from the defaults and overwrites them by position, key "a" into w[0] up to "d" into w[3].
// Weights count only as JSON texts: {"a": "0.2", "c": 5} can change w[0], while the number under
// "c" is passed over and w[2] keeps its default.
Result<PriceWeights> read_price_weights(Connection& conn, std::int32_t project_id) {
  PriceWeights w = default_price_weights();
  auto row = single(conn, "SELECT settings FROM register_settings WHERE project_id = ?1 AND register = 'priceadj'",
                    project_id);
  if (!row) {
    if (row.error().kind == CommandError::Kind::NotFound) return w;
    return fail(row.error());
  }
  Json value = Json::parse(row->column_text(0), nullptr, false);
  if (!value.is_object()) return w;
  static constexpr const char* kKeys[] = {"a", "b", "c", "d"};
  for (int i = 0; i < 4; ++i) {
    auto it = value.find(kKeys[i]);
    if (it == value.end() || !it->is_string()) continue;
    if (auto d = parse_decimal(it->get<std::string>())) w[i] = *d;
  }
  return w;
}

// The stored text is replaced whole, not merged: a weight left out of `settings` reads back as its
// default, not as its former value. The ON CONFLICT clause needs a unique key over project_id and
// register.
Result<void> write_price_weights(Connection& conn, std::int32_t project_id, const std::string& settings) {
  return execute(conn,
                 "INSERT INTO register_settings (project_id, register, settings) VALUES (?1, 'priceadj', ?2) "
                 "ON CONFLICT (project_id, register) DO UPDATE SET settings = excluded.settings",
                 project_id, settings);
}

// The result is all or nothing: {"x": "1", "y": 2} gives no values at all, not just x. It touches
// no connection and keeps its scratch lists per thread, because read_register_rows calls it from
// several parts at once.
RegisterValues parse_register_data(std::string_view text) {
  RegisterValues values;
  // The compact object of texts this program stores is read without a tree;
  // any other form goes through the full reader.
  thread_local std::vector<FlatMember> members;
  // The full reader refuses text that is not valid UTF-8, so the quick path tests for it too;
  // otherwise the same bytes could give values one way and nothing the other. A member that is not
  // a text also sends the whole object to the full reader.
  if (scan_flat_object(text, members) && is_valid_utf8(text) &&
      std::all_of(members.begin(), members.end(), [](const FlatMember& m) { return m.kind == FlatMember::Kind::Text; })) {
    // The members are put in key order first (the order this program stores
    // them in; the reader has checked that no key repeats), so that each goes
    // in at the end, into room for the computed columns too (a register has
    // two at most).
    thread_local std::vector<const FlatMember*> order;
    // The list outlives the call, and its old pointers refer to the members of an earlier text, so
    // it is emptied before being filled.
    order.clear();
    for (const FlatMember& m : members) order.push_back(&m);
    const auto by_key = [](const FlatMember* a, const FlatMember* b) { return a->key < b->key; };
    if (!std::is_sorted(order.begin(), order.end(), by_key)) std::sort(order.begin(), order.end(), by_key);
    values.reserve(members.size() + 2);
    for (const FlatMember* m : order) values.append_in_order(std::string(m->key), flat_text(*m));
    return values;
  }
  Json value = Json::parse(text, nullptr, false);
  if (!value.is_object()) return values;
  for (const auto& [key, v] : value.items()) {
    // Drops the values gathered so far as well, which keeps the result all or nothing.
    if (!v.is_string()) return {};
    values[key] = v.get<std::string>();
  }
  return values;
}

namespace {

// A long register's rows are made a part a thread beside one another, from this many on.
constexpr std::size_t kRegisterRowsPerPart = 2048;

// A text column's bytes as SQLite holds them, until the next step.
std::string_view text_view(const Statement& stmt, int column) {
  // The text is fetched before its length, since fetching may convert the column and the byte
  // count must be that of the converted text. A NULL column gives an empty view.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.handle(), column));
  return text ? std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt.handle(), column)))
              : std::string_view();
}

}  // namespace

// The statement is used by the calling thread alone; the parts work only on the copies in `stored`
// and `data`.
Result<std::vector<RegisterRowView>> read_register_rows(Connection& conn, std::int32_t project_id,
                                                        std::string_view key, const RegisterContext& context) {
  Statement stmt = KV_TRY(bound(conn,
                                "SELECT id, ref, status, data FROM register_rows WHERE project_id = ?1 AND register = ?2 "
                                "AND deleted_at IS NULL ORDER BY sort, ref, id",
                                project_id, key));
  // The rows as stored first, their values' texts one after another in one
  // buffer; then each row's values read and its computed columns worked
  // out, a long register's in parts beside one another.
  struct Stored {
    std::int32_t id = 0;
    std::string ref, status;
    std::size_t data_at = 0, data_size = 0;
  };
  std::vector<Stored> stored;
  std::string data;
  while (KV_TRY(next_row(stmt))) {
    // The view dies at the next step, so its bytes are appended to `data` in this same pass.
    // Offsets are kept instead of views because `data` may move as it grows: texts of 10 and 7
    // bytes are recorded as (0, 10) and (10, 7).
    const std::string_view text = text_view(stmt, 3);
    stored.push_back({stmt.column_int32(0), stmt.column_text(1), stmt.column_text(2), data.size(), text.size()});
    data += text;
  }
  // Sized in full beforehand, so each part writes to its own indexes without moving the others'
  // rows, and the query's order stands whichever part ends first.
  std::vector<RegisterRowView> rows(stored.size());
  // The parts share key, context and data for reading, and move texts only out of their own rows.
  // They hold references to locals of this method, so all of them must have ended before it
  // returns.
  run_parts(PartPath::RegisterRows, part_ranges(stored.size(), kRegisterRowsPerPart),
            [&](std::size_t, std::size_t from, std::size_t to) {
              for (std::size_t i = from; i < to; ++i) {
                Stored& row = stored[i];
                const std::string_view text = std::string_view(data).substr(row.data_at, row.data_size);
                rows[i] = complete_register_row(row.id, std::move(row.ref), std::move(row.status),
                                                parse_register_data(text), key, context);
              }
            });
  return rows;
}

Result<std::map<std::string, std::int32_t, std::less<>>> count_register_rows(Connection& conn,
                                                                              std::int32_t project_id,
                                                                              std::string_view except) {
  // GROUP BY yields no line for a register without live rows, so a key absent from the map means
  // zero.
  Statement stmt = KV_TRY(bound(conn,
                                "SELECT register, COUNT(*) FROM register_rows WHERE project_id = ?1 AND register != ?2 "
                                "AND deleted_at IS NULL GROUP BY register",
                                project_id, except));
  std::map<std::string, std::int32_t, std::less<>> counts;
  while (KV_TRY(next_row(stmt))) counts[stmt.column_text(0)] = stmt.column_int32(1);
  return counts;
}

Result<std::string> next_register_ref(Connection& conn, std::int32_t project_id, const RegisterDef& def) {
  // With five rows of which two are deleted, the next number is 6, not 4; counting live rows only
  // would give out numbers again.
  Statement row = KV_TRY(single(conn, "SELECT COUNT(*) FROM register_rows WHERE project_id = ?1 AND register = ?2",
                                project_id, def.key));
  return register_ref(def.ref_prefix, row.column_int64(0) + 1);
}

Result<std::int64_t> next_register_sort(Connection& conn, std::int32_t project_id, std::string_view key) {
  // MAX over no rows is NULL, which COALESCE turns into 0, so a register starts at 1. After the
  // sort values 1, 2 and 7 comes 8, whatever the number of rows.
  Statement row = KV_TRY(single(
      conn, "SELECT COALESCE(MAX(sort), 0) + 1 FROM register_rows WHERE project_id = ?1 AND register = ?2", project_id,
      key));
  return row.column_int64(0);
}

Result<RegisterRowOwner> register_row_owner(Connection& conn, std::int32_t row_id) {
  auto row = single(conn, "SELECT project_id, register FROM register_rows WHERE id = ?1 AND deleted_at IS NULL", row_id);
  if (!row) {
    // Only the missing row gets the register's own message; other failures keep their error.
    if (row.error().kind == CommandError::Kind::NotFound) return fail(CommandError::not_found(kRowNotFound));
    return fail(row.error());
  }
  return RegisterRowOwner{row->column_int32(0), row->column_text(1)};
}

Result<std::int32_t> insert_register_row(Connection& conn, std::int32_t project_id, std::string_view key,
                                         const StoredRegisterRow& r, std::int64_t sort, const std::string& now) {
  // ?9 is bound once and used twice, so a new row has equal created_at and updated_at.
  KV_CHECK(execute(conn,
                   "INSERT INTO register_rows (uuid, project_id, register, ref, data, status, date, sort, created_at, "
                   "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9)",
                   new_ulid(), project_id, key, r.ref, r.data, r.status, r.date, sort, now));
  // The rowid is that of the connection's latest insert, so it must be read before anything else
  // is inserted on it.
  return static_cast<std::int32_t>(conn.last_insert_rowid());
}

// Matches on the id alone, deleted rows included, so whether the row is live has to be settled
// beforehand, as register_row_owner does. The project, register and sort value stay as inserted.
Result<void> update_register_row(Connection& conn, std::int32_t row_id, const StoredRegisterRow& r,
                                 const std::string& now) {
  return execute(conn, "UPDATE register_rows SET ref = ?2, status = ?3, data = ?4, date = ?5, updated_at = ?6 WHERE id = ?1",
                 row_id, r.ref, r.status, r.data, r.date, now);
}

// The row stays in the table, where next_register_ref and next_register_sort go on counting it.
Result<void> delete_register_row(Connection& conn, std::int32_t row_id, const std::string& now) {
  return execute(conn, "UPDATE register_rows SET deleted_at = ?2 WHERE id = ?1", row_id, now);
}

Result<std::string> project_label(Connection& conn, std::int32_t project_id) {
  Statement row = KV_TRY(single(conn, "SELECT code || ' \u2014 ' || name FROM projects WHERE id = ?1", project_id));
  return row.column_text(0);
}

}  // namespace kv
