/*
 * Turns a typed subcontract line into a stored row and answers the questions that decide whether a
 * line may be changed or removed. Input passes through number parsing, the split rules, completion
 * from the linked BOQ item and scaling to integers. The write comes last, so a line refused by any
 * of these steps leaves the table as it was. Deleting stamps deleted_at and keeps the row, which
 * later updates and the owner lookup then pass over.
 */
#include "repo/subcontracts/lines.hpp"

#include "base/clock.hpp"
#include "base/ulid.hpp"
#include "base/utf8_text.hpp"
#include "repo/sql.hpp"

namespace kv {

namespace {

// None when absent or blank after trimming; otherwise the number read under `label`.
Result<std::optional<Decimal>> optional_number_field(const std::optional<std::string>& text, std::string_view label) {
  // Blank and zero differ here: "  " gives none, which lets a default step in, while "0" is a
  // number and is kept.
  if (!text || trim_unicode(*text).empty()) return std::optional<Decimal>{};
  return std::optional<Decimal>{KV_TRY(parse_number_field(*text, label))};
}

// None stays none, so an unused split is stored as absent and not as 0; a value store_s refuses
// ends the save with its error.
Result<std::optional<std::int64_t>> opt_store_s(const std::optional<Decimal>& value) {
  if (!value) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>{KV_TRY(store_s(*value))};
}

}  // namespace

Decimal default_line_qty(const Decimal& boq_qty, const std::optional<Decimal>& split_pct,
                         const std::optional<Decimal>& split_qty) {
  // The split quantity is taken as it is, whatever the BOQ quantity; store_sc_line refuses input
  // that has both splits before it gets here.
  if (split_qty) return *split_qty;
  // A BOQ quantity of 250 with a split of 30 gives 250 × 30 / 100 = 75. Passing through the scaled
  // integer does the rounding, and a result that cannot be scaled becomes 0.
  if (split_pct) return Decimal::from_s(decimal_to_s(boq_qty * *split_pct / Decimal(100)).value_or(0));
  return boq_qty;
}

constexpr std::string_view kLinkedItem =
    "SELECT description, unit, qty_s, rate_s, project_id FROM boq_items WHERE id = ?1 AND deleted_at IS NULL";
// Deleted lines count towards the maximum, so with sorts 1, 2 and a deleted 3 the next line gets
// 4. COALESCE makes the first line of a subcontract 1.
constexpr std::string_view kNextSort =
    "SELECT COALESCE(MAX(sort), 0) + 1 FROM subcontract_lines WHERE subcontract_id = ?1";
constexpr std::string_view kUpdateLine =
    "UPDATE subcontract_lines SET boq_item_id = ?2, sub_item_code = ?3, description = ?4, unit = ?5, qty_s = ?6, "
    "rate_s = ?7, split_pct_s = ?8, split_qty_s = ?9 WHERE id = ?1 AND subcontract_id = ?10 AND deleted_at IS NULL";
constexpr std::string_view kInsertLine =
    "INSERT INTO subcontract_lines (uuid, subcontract_id, boq_item_id, sub_item_code, description, unit, qty_s, "
    "rate_s, split_pct_s, split_qty_s, sort) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";

Result<std::int32_t> store_sc_line(Connection& conn, std::int32_t subcontract_id, std::int32_t project_id,
                                   const ScLineInput& in) {
  // The splits are parsed and stored for free lines too, but they work out a quantity only for a
  // linked line.
  std::optional<Decimal> split_pct = KV_TRY(optional_number_field(in.split_pct, "Split %"));
  std::optional<Decimal> split_qty = KV_TRY(optional_number_field(in.split_qty, "Split quantity"));
  if (split_pct && split_qty) return fail(CommandError::invalid("Split by % or by quantity, not both."));
  if (split_pct && (*split_pct <= Decimal(0) || *split_pct > Decimal(100))) {
    return fail(CommandError::invalid("Split % must be above 0 and at most 100."));
  }
  std::string description(trim_unicode(in.description));
  std::string unit(trim_unicode(in.unit));
  Decimal qty;
  Decimal rate;
  if (in.boq_item_id) {
    Statement item = KV_TRY(bound(conn, kLinkedItem, *in.boq_item_id));
    // An item of another project gets the same answer as a missing or deleted one. The row fetched
    // here also supplies the defaults below, so the statement has to stay on it until they are
    // read.
    if (!KV_TRY(next_row(item)) || item.column_int32(4) != project_id) {
      return fail(CommandError::not_found("BOQ item not found."));
    }
    std::optional<Decimal> typed_qty = KV_TRY(optional_number_field(in.qty, "Quantity"));
    std::optional<Decimal> typed_rate = KV_TRY(optional_number_field(in.rate, "Rate"));
    // A typed quantity wins over the split, even when it is 0. For a BOQ quantity of 200 and a
    // split of 25, a blank field gives 50 and a typed 60 gives 60, with the split still saved
    // beside it.
    qty = typed_qty ? *typed_qty : default_line_qty(Decimal::from_s(item.column_int64(2)), split_pct, split_qty);
    rate = typed_rate ? *typed_rate : Decimal::from_s(item.column_int64(3));
    if (description.empty()) description = item.column_text(0);
    if (unit.empty()) unit = item.column_text(1);
  } else {
    // A free line has no item to copy from, so it needs its own description, while a blank
    // quantity or rate becomes 0.
    if (description.empty()) return fail(CommandError::invalid("Describe the line or link it to a BOQ item."));
    qty = KV_TRY(optional_number_field(in.qty, "Quantity")).value_or(Decimal(0));
    rate = KV_TRY(optional_number_field(in.rate, "Rate")).value_or(Decimal(0));
  }
  std::optional<std::int64_t> split_pct_s = KV_TRY(opt_store_s(split_pct));
  std::optional<std::int64_t> split_qty_s = KV_TRY(opt_store_s(split_qty));
  std::int64_t qty_s = KV_TRY(store_s(qty));
  std::int64_t rate_s = KV_TRY(store_s(rate));
  std::string code(trim_unicode(in.sub_item_code));
  if (in.id) {
    KV_CHECK(execute(conn, kUpdateLine, *in.id, in.boq_item_id, code, description, unit, qty_s, rate_s, split_pct_s,
                     split_qty_s, subcontract_id));
    // No row changed means the id is missing, deleted or belongs to another subcontract, since the
    // WHERE clause tests all three. The sort is not part of the update, so an edited line keeps
    // its place.
    if (conn.changes() == 0) return fail(CommandError::not_found(kScLineNotFound));
    return *in.id;
  }
  std::int32_t sort = KV_TRY(single(conn, kNextSort, subcontract_id)).column_int32(0);
  KV_CHECK(execute(conn, kInsertLine, new_ulid(), subcontract_id, in.boq_item_id, code, description, unit, qty_s,
                   rate_s, split_pct_s, split_qty_s, sort));
  return static_cast<std::int32_t>(conn.last_insert_rowid());
}

constexpr std::string_view kIsSummary = "SELECT is_summary FROM boq_items WHERE id = ?1";

Result<bool> boq_item_is_summary(Connection& conn, std::int32_t item_id) {
  Statement stmt = KV_TRY(bound(conn, kIsSummary, item_id));
  if (!KV_TRY(next_row(stmt))) return false;
  return stmt.column_int32(0) != 0;
}

constexpr std::string_view kLineSubcontract =
    "SELECT subcontract_id FROM subcontract_lines WHERE id = ?1 AND deleted_at IS NULL";

Result<std::int32_t> sc_line_subcontract(Connection& conn, std::int32_t line_id) {
  Statement stmt = KV_TRY(bound(conn, kLineSubcontract, line_id));
  if (!KV_TRY(next_row(stmt))) return fail(CommandError::not_found(kScLineNotFound));
  return stmt.column_int32(0);
}

// A quantity row holding 0 does not count, nor does one on a deleted certificate.
constexpr std::string_view kLineCertified =
    "SELECT EXISTS(SELECT 1 FROM sc_certificate_quantities q JOIN sc_certificates c ON c.id = q.cert_id "
    "WHERE q.line_id = ?1 AND q.qty_cum_s != 0 AND c.deleted_at IS NULL)";

Result<bool> sc_line_is_certified(Connection& conn, std::int32_t line_id) {
  return KV_TRY(single(conn, kLineCertified, line_id)).column_int32(0) != 0;
}

constexpr std::string_view kDeleteLine = "UPDATE subcontract_lines SET deleted_at = ?2 WHERE id = ?1";

// Matches on the id alone and succeeds even when no row has it; sc_line_subcontract is the call
// that reports a missing line. Whether the line is certified is not checked here.
Result<void> soft_delete_sc_line(Connection& conn, std::int32_t line_id) {
  return execute(conn, kDeleteLine, line_id, now_rfc3339());
}

}  // namespace kv
