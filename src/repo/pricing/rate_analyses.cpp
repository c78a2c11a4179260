/*
 * Keeps numbered versions of rate analyses for BOQ items, and the lines they are built from, using
 * fixed SQL whose column order the readers depend on. A new analysis takes the item's next version
 * and may start as a copy of an earlier one; its lines are then saved one at a time, each save
 * stamping the parent. Deleting an analysis only sets deleted_at, while deleting a line removes
 * the row. The multi-statement writes begin no transaction here, so they are all-or-nothing only
 * inside one held by the caller.
 */
#include "repo/pricing/rate_analyses.hpp"

#include <string>

#include "base/clock.hpp"
#include "base/ulid.hpp"
#include "repo/sql.hpp"

namespace kv::pricing {

namespace {

constexpr std::string_view kAnalysisProject =
    "SELECT project_id FROM rate_analyses WHERE id = ?1 AND deleted_at IS NULL";
// A NULL ?2 switches the id filter off, so one text serves both the list and the single header.
// Items with sorts 1 and 2, the first having versions 1 and 2, come back as item 1 v2, item 1 v1,
// item 2 v1.
constexpr std::string_view kHeaders =
    "SELECT a.id, a.item_id, i.ref, i.description, i.unit, a.version, a.title, a.markup_pct_s, i.rate_s, "
    "a.adopted_at FROM rate_analyses a JOIN boq_items i ON i.id = a.item_id "
    "WHERE a.project_id = ?1 AND a.deleted_at IS NULL AND (?2 IS NULL OR a.id = ?2) "
    "ORDER BY i.sort, a.version DESC";
constexpr std::string_view kAnalysisLines =
    "SELECT id, kind, description, unit, qty_s, rate_s, productivity_s, waste_pct_s FROM rate_analysis_lines "
    "WHERE analysis_id = ?1 ORDER BY sort, id";
// The same eight line columns in the same order as kAnalysisLines, with analysis_id added at index
// 8, so a line can be read from column 0 and its key taken from column 8. The join is what hides
// lines of deleted analyses, as lines carry no deletion mark of their own.
constexpr std::string_view kProjectLines =
    "SELECT l.id, l.kind, l.description, l.unit, l.qty_s, l.rate_s, l.productivity_s, l.waste_pct_s, "
    "l.analysis_id FROM rate_analysis_lines l JOIN rate_analyses a ON a.id = l.analysis_id "
    "WHERE a.project_id = ?1 AND a.deleted_at IS NULL ORDER BY l.analysis_id, l.sort, l.id";
constexpr std::string_view kNotes = "SELECT notes FROM rate_analyses WHERE id = ?1";
// Deleted analyses count too, so a version number is not given out again: with versions 1, 2 and a
// deleted 3, the next is 4. COALESCE turns the NULL of an item without analyses into 0, which
// makes the first version 1.
constexpr std::string_view kNextVersion = "SELECT COALESCE(MAX(version), 0) + 1 FROM rate_analyses WHERE item_id = ?1";
constexpr std::string_view kCopySource =
    "SELECT markup_pct_s, title FROM rate_analyses WHERE id = ?1 AND project_id = ?2";
// ?8 fills both created_at and updated_at, so a new row starts with equal stamps. Notes and
// adopted_at are left to the column defaults, also for a copy.
constexpr std::string_view kInsertAnalysis =
    "INSERT INTO rate_analyses (uuid, project_id, item_id, version, title, markup_pct_s, created_by, created_at, "
    "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)";
// The sort values are copied as they are, so the copy keeps the line order of its source while the
// lines get ids of their own.
constexpr std::string_view kCopyLines =
    "INSERT INTO rate_analysis_lines (analysis_id, kind, description, unit, qty_s, rate_s, productivity_s, "
    "waste_pct_s, sort) SELECT ?1, kind, description, unit, qty_s, rate_s, productivity_s, waste_pct_s, sort "
    "FROM rate_analysis_lines WHERE analysis_id = ?2";
constexpr std::string_view kUpdateAnalysis =
    "UPDATE rate_analyses SET title = ?2, markup_pct_s = ?3, notes = ?4, updated_at = ?5 WHERE id = ?1";
constexpr std::string_view kDeleteAnalysis = "UPDATE rate_analyses SET deleted_at = ?2 WHERE id = ?1";
constexpr std::string_view kAdopted = "UPDATE rate_analyses SET adopted_at = ?2 WHERE id = ?1";
constexpr std::string_view kTouchAnalysis = "UPDATE rate_analyses SET updated_at = ?2 WHERE id = ?1";
constexpr std::string_view kLineAnalysis = "SELECT analysis_id FROM rate_analysis_lines WHERE id = ?1";
// The analysis id in the WHERE clause keeps a line id of another analysis from being changed
// through this one.
constexpr std::string_view kAnalysisUpdateLine =
    "UPDATE rate_analysis_lines SET kind = ?2, description = ?3, unit = ?4, qty_s = ?5, rate_s = ?6, "
    "productivity_s = ?7, waste_pct_s = ?8 WHERE id = ?1 AND analysis_id = ?9";
// Lines are really deleted, so a gap stays open but the end can be reused: sorts 1, 2, 3 without 2
// give 4, without 3 they give 3.
constexpr std::string_view kNextSort =
    "SELECT COALESCE(MAX(sort), 0) + 1 FROM rate_analysis_lines WHERE analysis_id = ?1";
constexpr std::string_view kAnalysisInsertLine =
    "INSERT INTO rate_analysis_lines (analysis_id, kind, description, unit, qty_s, rate_s, productivity_s, "
    "waste_pct_s, sort) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
constexpr std::string_view kAnalysisDeleteLine = "DELETE FROM rate_analysis_lines WHERE id = ?1";

// Reads column 0 of the first row found by id, and turns an empty result into notFound with the
// caller's text.
Result<std::int32_t> single_analysis_int(Connection& conn, std::string_view sql, std::int32_t id, std::string_view missing) {
  Statement stmt = KV_TRY(bound(conn, sql, id));
  if (!KV_TRY(next_row(stmt))) return fail(CommandError::not_found(missing));
  return stmt.column_int32(0);
}

}  // namespace

Result<std::int32_t> analysis_project(Connection& conn, std::int32_t analysis_id) {
  return single_analysis_int(conn, kAnalysisProject, analysis_id, kAnalysisNotFound);
}

Result<std::vector<AnalysisHeader>> load_analysis_headers(Connection& conn, std::int32_t project_id,
                                                          std::optional<std::int32_t> only) {
  // An empty `only` has to arrive as NULL here, which the statement takes as no filter.
  Statement stmt = KV_TRY(bound(conn, kHeaders, project_id, only));
  std::vector<AnalysisHeader> rows;
  while (KV_TRY(next_row(stmt))) {
    AnalysisHeader h;
    h.id = stmt.column_int32(0);
    h.item_id = stmt.column_int32(1);
    h.item_ref = stmt.column_text(2);
    h.item_description = stmt.column_text(3);
    h.unit = stmt.column_text(4);
    h.version = stmt.column_int32(5);
    h.title = stmt.column_text(6);
    h.markup_pct_s = stmt.column_int64(7);
    // This is the item's current BOQ rate, read through the join, not a figure computed from the
    // analysis.
    h.boq_rate_s = stmt.column_int64(8);
    h.adopted_at = stmt.column_opt_text(9);
    rows.push_back(std::move(h));
  }
  return rows;
}

Result<std::vector<AnalysisLineRow>> load_analysis_lines(Connection& conn, std::int32_t analysis_id) {
  Statement stmt = KV_TRY(bound(conn, kAnalysisLines, analysis_id));
  return read_rows<AnalysisLineRow>(stmt);
}

Result<std::unordered_map<std::int32_t, std::vector<AnalysisLineRow>>> load_project_analysis_lines(
    Connection& conn, std::int32_t project_id) {
  Statement stmt = KV_TRY(bound(conn, kProjectLines, project_id));
  // An entry appears with the first line read, so an analysis without lines has no key and a
  // lookup must allow for that. Appending in read order keeps each list sorted by sort, then id.
  std::unordered_map<std::int32_t, std::vector<AnalysisLineRow>> by_analysis;
  while (KV_TRY(next_row(stmt))) by_analysis[stmt.column_int32(8)].push_back(read_row_part<AnalysisLineRow>(stmt, 0));
  return by_analysis;
}

Result<std::string> analysis_notes(Connection& conn, std::int32_t analysis_id) {
  // Deletion is not tested here, so the notes of a deleted analysis can be read as well.
  Statement stmt = KV_TRY(single(conn, kNotes, analysis_id));
  return stmt.column_text(0);
}

Result<bool> analysis_of_project(Connection& conn, std::int32_t analysis_id, std::int32_t project_id) {
  // Shares its statement with the copy step of insert_analysis, so both agree on which sources
  // count.
  Statement stmt = KV_TRY(bound(conn, kCopySource, analysis_id, project_id));
  return KV_TRY(next_row(stmt));
}

Result<CreatedAnalysis> insert_analysis(Connection& conn, std::int32_t project_id, std::int32_t item_id,
                                        std::int32_t user_id, std::optional<std::int32_t> copy_from) {
  CreatedAnalysis made;
  {
    // The inner block ends this statement before the insert into the same table.
    Statement stmt = KV_TRY(single(conn, kNextVersion, item_id));
    made.version = stmt.column_int32(0);
  }
  std::string title;
  std::int64_t markup_s = 0;
  bool copying = false;
  // A source that is missing or belongs to another project is no error: the flag stays false and
  // the analysis starts with an empty title, zero markup and no lines. A caller that wants to
  // refuse such a source asks analysis_of_project first.
  if (copy_from) {
    Statement stmt = KV_TRY(bound(conn, kCopySource, *copy_from, project_id));
    if (KV_TRY(next_row(stmt))) {
      copying = true;
      markup_s = stmt.column_int64(0);
      title = stmt.column_text(1);
    }
  }
  KV_CHECK(execute(conn, kInsertAnalysis, new_ulid(), project_id, item_id, made.version, title, markup_s, user_id,
                   now_rfc3339()));
  // Must be read before the lines are copied, because those inserts move last_insert_rowid on to a
  // line's id.
  made.id = static_cast<std::int32_t>(conn.last_insert_rowid());
  if (copying) KV_CHECK(execute(conn, kCopyLines, made.id, *copy_from));
  return made;
}

Result<void> update_analysis(Connection& conn, std::int32_t id, std::string_view title, std::int64_t markup_pct_s,
                             std::string_view notes) {
  return execute(conn, kUpdateAnalysis, id, title, markup_pct_s, notes, now_rfc3339());
}

Result<void> soft_delete_analysis(Connection& conn, std::int32_t id) {
  return execute(conn, kDeleteAnalysis, id, now_rfc3339());
}

Result<void> set_analysis_adopted(Connection& conn, std::int32_t id) {
  // Only this row is stamped; other versions of the item keep their own adopted_at, and adopting
  // again overwrites the earlier time.
  return execute(conn, kAdopted, id, now_rfc3339());
}

Result<std::int32_t> line_analysis(Connection& conn, std::int32_t line_id) {
  // The analysis may itself be deleted; analysis_project on the returned id tells whether it is
  // live.
  return single_analysis_int(conn, kLineAnalysis, line_id, kLineNotFound);
}

Result<std::int32_t> save_line_row(Connection& conn, std::int32_t analysis_id, const AnalysisLineRow& line) {
  std::int32_t id = line.id;
  // Id 0 marks a line not stored yet; any other value selects the update, which leaves the line's
  // sort alone.
  if (id != 0) {
    KV_CHECK(execute(conn, kAnalysisUpdateLine, id, line.kind, line.description, line.unit, line.qty_s, line.rate_s,
                     line.productivity_s, line.waste_pct_s, analysis_id));
  } else {
    Statement next = KV_TRY(single(conn, kNextSort, analysis_id));
    const std::int64_t sort = next.column_int64(0);
    KV_CHECK(execute(conn, kAnalysisInsertLine, analysis_id, line.kind, line.description, line.unit, line.qty_s, line.rate_s,
                     line.productivity_s, line.waste_pct_s, sort));
    id = static_cast<std::int32_t>(conn.last_insert_rowid());
  }
  // Editing a line counts as a change of the analysis, though its own columns stay the same.
  KV_CHECK(execute(conn, kTouchAnalysis, analysis_id, now_rfc3339()));
  return id;
}

// Removes the row for good and does not stamp the analysis. A caller that needs the parent's id
// has to get it from line_analysis beforehand, since the link goes with the row.
Result<void> delete_line_row(Connection& conn, std::int32_t line_id) { return execute(conn, kAnalysisDeleteLine, line_id); }

}  // namespace kv::pricing
