/*
 * Keeps the shared pool of subcontractors: lists it, saves entries and marks them deleted. An
 * entry with an id is updated and one without is inserted, both after the same checks. Deleting
 * sets deleted_at, after which the list, the live test and updates no longer find the entry. The
 * delete does not look for subcontracts that name the entry; that question has its own query, to
 * be asked beforehand.
 */
#include "repo/subcontracts/subcontractors.hpp"

#include "base/clock.hpp"
#include "base/utf8_text.hpp"
#include "base/ulid.hpp"
#include "repo/sql.hpp"

namespace kv {

// The columns stand in the same order as the fields in Describe<Subcontractor>; keep the two in
// step. NOCASE folds only ASCII letters, so other scripts sort by their bytes.
constexpr std::string_view kLoadPool =
    "SELECT id, name, trade, contact, phone, email, cr_no, vat_no, rating, notes FROM subcontractors "
    "WHERE deleted_at IS NULL ORDER BY name COLLATE NOCASE";

Result<std::vector<Subcontractor>> load_subcontractors(Connection& conn) {
  Statement stmt = KV_TRY(bound(conn, kLoadPool));
  return read_rows<Subcontractor>(stmt);
}

constexpr std::string_view kUpdateEntry =
    "UPDATE subcontractors SET name = ?2, trade = ?3, contact = ?4, phone = ?5, email = ?6, cr_no = ?7, "
    "vat_no = ?8, rating = ?9, notes = ?10, updated_at = ?11 WHERE id = ?1 AND deleted_at IS NULL";
constexpr std::string_view kInsertEntry =
    "INSERT INTO subcontractors (uuid, name, trade, contact, phone, email, cr_no, vat_no, rating, notes, "
    "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?11)";

Result<std::int32_t> upsert_subcontractor(Connection& conn, const Subcontractor& e) {
  // Only the name is trimmed, so a name of spaces counts as empty; the other texts are stored as
  // given.
  std::string name(trim_unicode(e.name));
  if (name.empty()) return fail(CommandError::invalid("Subcontractor name is required."));
  if (e.rating < 0 || e.rating > 5) return fail(CommandError::invalid("Rating is 0 to 5."));
  std::string now = now_rfc3339();
  if (e.id) {
    KV_CHECK(execute(conn, kUpdateEntry, *e.id, name, e.trade, e.contact, e.phone, e.email, e.cr_no, e.vat_no,
                     e.rating, e.notes, now));
    // An update that touches no row means the id is unknown or the entry is deleted, and a deleted
    // entry is not revived by saving it.
    if (conn.changes() == 0) return fail(CommandError::not_found(kSubcontractorNotFound));
    return *e.id;
  }
  // The one timestamp fills both created_at and updated_at through ?11, so a new entry starts with
  // the two equal.
  KV_CHECK(execute(conn, kInsertEntry, new_ulid(), name, e.trade, e.contact, e.phone, e.email, e.cr_no, e.vat_no,
                   e.rating, e.notes, now));
  return static_cast<std::int32_t>(conn.last_insert_rowid());
}

constexpr std::string_view kEntryLive = "SELECT EXISTS(SELECT 1 FROM subcontractors WHERE id = ?1 AND deleted_at IS NULL)";

Result<bool> subcontractor_is_live(Connection& conn, std::int32_t id) {
  Statement stmt = KV_TRY(single(conn, kEntryLive, id));
  return stmt.column_int32(0) != 0;
}

// Deleted subcontracts do not count, so an entry named only by those gives false.
constexpr std::string_view kHasSubcontracts =
    "SELECT EXISTS(SELECT 1 FROM subcontracts WHERE subcontractor_id = ?1 AND deleted_at IS NULL)";

Result<bool> subcontractor_has_subcontracts(Connection& conn, std::int32_t id) {
  Statement stmt = KV_TRY(single(conn, kHasSubcontracts, id));
  return stmt.column_int32(0) != 0;
}

constexpr std::string_view kDeleteEntry = "UPDATE subcontractors SET deleted_at = ?2 WHERE id = ?1";

Result<void> soft_delete_subcontractor(Connection& conn, std::int32_t id) {
  return execute(conn, kDeleteEntry, id, now_rfc3339());
}

}  // namespace kv
