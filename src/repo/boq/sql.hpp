#pragma once
// Small adapters of the BOQ repository: run a statement and answer its
// failure already converted by map_db_error.
#include <string>
#include <string_view>
#include <utility>

#include "base/result.hpp"
#include "repo/db.hpp"
#include "repo/db_helpers.hpp"

namespace kv::boq {

// The connection's cached statement for this SQL text.
inline Result<Statement> prepare(Connection& conn, std::string_view sql) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return fail(map_db_error(stmt.error()));
  return std::move(*stmt);
}

inline Result<bool> step(Statement& stmt) {
  auto row = stmt.step();
  if (!row) return fail(map_db_error(row.error()));
  return *row;
}

inline Result<void> run(Statement& stmt) {
  if (auto done = stmt.run(); !done) return fail(map_db_error(done.error()));
  return ok();
}

// One row that must be there; none is notFound "Not found." unless the
// caller handles DbError::no_row itself.
inline Result<void> single_row(Statement& stmt) {
  if (auto row = stmt.single_row(); !row) return fail(map_db_error(row.error()));
  return ok();
}

// The text as a JSON string literal. Bytes from 0x80 up are copied as they
// are, so the text read back from it is the same bytes.
inline void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  out += '"';
}

}  // namespace kv::boq
