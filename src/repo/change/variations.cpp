/*
 * Stores variations and their lines, and carries out the two large transitions: approval, which
 * turns lines into BOQ items, and reopening, which takes those items back. The link is
 * variation_items.created_item_id: integrate_approved_variation sets it, the listing reads it to
 * tell whether a variation is integrated, and reopen_approved_variation follows it to find what to
 * delete. approved_rate_s works alongside it, freezing the item's rate from approval until
 * reopening. The transitions run several statements and open no transaction, so the caller must
 * supply one. The status writers do not check the current status either; that is left to the
 * caller.
 */
#include "repo/change/variations.hpp"

#include <fmt/format.h>

#include <unordered_map>

#include "base/clock.hpp"
#include "base/ulid.hpp"
#include "repo/boq/bills.hpp"
#include "repo/boq/items.hpp"
#include "repo/sql.hpp"

namespace kv::change {

namespace {

// The EXISTS column is true once at least one line has a created item, and turns false again when
// reopening clears the links.
constexpr std::string_view kSelectVariations =
    "SELECT v.id, v.ref, v.title, v.reason, v.date, v.status, v.integration, v.bill_id, v.approved_date, "
    "EXISTS(SELECT 1 FROM variation_items vi WHERE vi.variation_id = v.id AND vi.created_item_id IS NOT NULL) "
    "FROM variations v WHERE v.project_id = ?1 AND v.deleted_at IS NULL ORDER BY v.date, v.ref";
// The rate frozen at approval wins over the item's current one. The LEFT JOIN keeps lines without
// a BOQ item, whose item reference is then null. The item's deleted_at is not tested, so lines of
// deleted items keep their reference and rate.
constexpr std::string_view kSelectLines =
    "SELECT vi.id, vi.boq_item_id, i.ref, vi.description, vi.unit, vi.qty_s, vi.rate_s, vi.mode, COALESCE(vi.approved_rate_s, i.rate_s)\n"
    "FROM variation_items vi LEFT JOIN boq_items i ON i.id = vi.boq_item_id WHERE vi.variation_id = ?1 "
    "ORDER BY vi.sort, vi.id";
// The first nine columns must match kSelectLines, because read_line reads both by position;
// variation_id follows as column 9 for the grouping.
constexpr std::string_view kSelectProjectLines =
    "SELECT vi.id, vi.boq_item_id, i.ref, vi.description, vi.unit, vi.qty_s, vi.rate_s, vi.mode, COALESCE(vi.approved_rate_s, i.rate_s), "
    "vi.variation_id\n"
    "FROM variation_items vi JOIN variations v ON v.id = vi.variation_id "
    "LEFT JOIN boq_items i ON i.id = vi.boq_item_id WHERE v.project_id = ?1 AND v.deleted_at IS NULL "
    "ORDER BY vi.variation_id, vi.sort, vi.id";
constexpr std::string_view kSelectStatus = "SELECT status FROM variations WHERE id = ?1";
constexpr std::string_view kCountLines = "SELECT COUNT(*) FROM variation_items WHERE variation_id = ?1";
constexpr std::string_view kInsertVariation =
    "INSERT INTO variations (uuid, project_id, ref, title, reason, date, integration, bill_id, created_at, "
    "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9)";
constexpr std::string_view kUpdateVariation =
    "UPDATE variations SET ref = ?2, title = ?3, reason = ?4, date = ?5, integration = ?6, bill_id = ?7, "
    "updated_at = ?8 WHERE id = ?1";
constexpr std::string_view kLineItem =
    "SELECT description, unit, project_id FROM boq_items WHERE id = ?1 AND deleted_at IS NULL";
// Takes the highest sort plus one, not the line count, so gaps left by removed lines do no harm:
// sorts 1, 2 and 5 give 6.
constexpr std::string_view kNextLineSort =
    "SELECT COALESCE(MAX(sort), 0) + 1 FROM variation_items WHERE variation_id = ?1";
constexpr std::string_view kInsertLine =
    "INSERT INTO variation_items (uuid, variation_id, boq_item_id, description, unit, qty_s, rate_s, mode, sort) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
constexpr std::string_view kUpdateLine =
    "UPDATE variation_items SET boq_item_id = ?2, description = ?3, unit = ?4, qty_s = ?5, rate_s = ?6, mode = ?7 "
    "WHERE id = ?1 AND variation_id = ?8";
constexpr std::string_view kLineVariation = "SELECT variation_id FROM variation_items WHERE id = ?1";
constexpr std::string_view kDeleteLine = "DELETE FROM variation_items WHERE id = ?1";
constexpr std::string_view kSetSubmitted =
    "UPDATE variations SET status = 'pending', submitted_amount_c = ?2, updated_at = ?3 WHERE id = ?1";
constexpr std::string_view kSetStatus = "UPDATE variations SET status = ?2, updated_at = ?3 WHERE id = ?1";
constexpr std::string_view kSetApproved =
    "UPDATE variations SET status = 'approved', approved_date = ?2, updated_at = ?3 WHERE id = ?1";
constexpr std::string_view kDeleteVariation = "UPDATE variations SET deleted_at = ?2 WHERE id = ?1";
// Either quantity being non-zero counts as claimed. A row with both at zero does not, nor does a
// null, since a comparison with null is not true in SQL.
constexpr std::string_view kItemClaimed =
    "SELECT EXISTS(SELECT 1 FROM period_quantities pq JOIN periods p ON p.id = pq.period_id\n"
    "WHERE pq.boq_item_id = ?1 AND p.deleted_at IS NULL AND (pq.sub_qty_s != 0 OR pq.appr_qty_s != 0))";
constexpr std::string_view kVariationHead = "SELECT ref, integration, bill_id FROM variations WHERE id = ?1";
constexpr std::string_view kItemBill = "SELECT bill_id FROM boq_items WHERE id = ?1";
constexpr std::string_view kSortAfter = "SELECT sort + 1 FROM boq_items WHERE id = ?1";
constexpr std::string_view kLinkLine = "UPDATE variation_items SET created_item_id = ?2 WHERE id = ?1";
constexpr std::string_view kCreatedItems =
    "SELECT created_item_id FROM variation_items WHERE variation_id = ?1 AND created_item_id IS NOT NULL";
constexpr std::string_view kDeleteVariationItem = "UPDATE boq_items SET deleted_at = ?2 WHERE id = ?1";
constexpr std::string_view kClearLinks =
    "UPDATE variation_items SET created_item_id = NULL, approved_rate_s = NULL WHERE variation_id = ?1";
// From approval on, a line keeps the rate its BOQ item had then.
constexpr std::string_view kKeepRates =
    "UPDATE variation_items SET approved_rate_s = "
    "(SELECT i.rate_s FROM boq_items i WHERE i.id = variation_items.boq_item_id) WHERE variation_id = ?1";
// Clears the approval date but leaves submitted_amount_c as the last submission set it.
constexpr std::string_view kReopen =
    "UPDATE variations SET status = 'pending', approved_date = NULL, updated_at = ?2 WHERE id = ?1";

constexpr std::string_view kClaimed =
    "This variation has been claimed in a payment application and cannot be reopened. Raise a new variation to "
    "adjust it.";
constexpr std::string_view kChooseBill = "Choose the bill for added work (integration in the same bill).";

// For queries whose first column is one number. COUNT, EXISTS and MAX queries give a row even
// without matches; kSortAfter gives none for an unknown item, and that failure is passed on.
Result<std::int64_t> single_int64(Connection& conn, std::string_view sql, std::int32_t id) {
  Statement stmt = KV_TRY(single(conn, sql, id));
  return stmt.column_int64(0);
}

// A line from the first nine columns of kSelectLines / kSelectProjectLines.
Result<VoLineRow> read_line(const Statement& stmt) {
  VoLineRow line;
  line.id = stmt.column_int32(0);
  line.boq_item_id = stmt.column_opt_int32(1);
  line.item_ref = stmt.column_opt_text(2);
  line.description = stmt.column_text(3);
  line.unit = stmt.column_text(4);
  line.mode = stmt.column_text(7);
  VoLineCalc calc{line.mode, Decimal::from_s(stmt.column_int64(5)), Decimal::from_s(stmt.column_int64(6)),
                  std::nullopt};
  // Stays empty for a line with neither a frozen rate nor an item rate, so that vo_line_amount can
  // tell "no original rate" from a rate of zero.
  if (!stmt.is_null(8)) calc.original_rate = Decimal::from_s(stmt.column_int64(8));
  line.qty = decimal_text(calc.qty);
  line.rate = decimal_text(calc.rate);
  if (calc.original_rate) line.original_rate = decimal_text(*calc.original_rate);
  line.amount = decimal_text_2dp(KV_TRY(vo_line_amount(calc)));
  return line;
}

}  // namespace

Result<std::vector<VoLineRow>> load_variation_lines(Connection& conn, std::int32_t variation_id) {
  Statement stmt = KV_TRY(bound(conn, kSelectLines, variation_id));
  std::vector<VoLineRow> lines;
  while (KV_TRY(next_row(stmt))) lines.push_back(KV_TRY(read_line(stmt)));
  return lines;
}

Result<std::unordered_map<std::int32_t, std::vector<VoLineRow>>> load_project_variation_lines(
    Connection& conn, std::int32_t project_id) {
  Statement stmt = KV_TRY(bound(conn, kSelectProjectLines, project_id));
  // Column 9 is the variation id, which only the project-wide query selects. Rows arrive sorted
  // within each variation, so appending keeps the line order.
  std::unordered_map<std::int32_t, std::vector<VoLineRow>> lines;
  while (KV_TRY(next_row(stmt))) lines[stmt.column_int32(9)].push_back(KV_TRY(read_line(stmt)));
  return lines;
}

Result<std::vector<VariationRow>> load_variation_rows(Connection& conn, std::int32_t project_id,
                                                      std::string_view today) {
  std::vector<VariationRow> rows;
  {
    Statement stmt = KV_TRY(bound(conn, kSelectVariations, project_id));
    while (KV_TRY(next_row(stmt))) {
      VariationRow row;
      row.id = stmt.column_int32(0);
      row.reference = stmt.column_text(1);
      row.title = stmt.column_text(2);
      row.reason = stmt.column_text(3);
      row.date = stmt.column_text(4);
      row.status = stmt.column_text(5);
      row.integration = stmt.column_text(6);
      row.bill_id = stmt.column_opt_int32(7);
      row.approved_date = stmt.column_opt_text(8);
      row.integrated = stmt.column_int64(9) != 0;
      rows.push_back(std::move(row));
    }
  }
  // One read serves the whole listing instead of a query for each variation. The lookup by
  // operator[] below adds an empty list for a variation without lines, which then has a line count
  // of 0.
  auto all_lines = KV_TRY(load_project_variation_lines(conn, project_id));
  for (VariationRow& row : rows) {
    const std::vector<VoLineRow>& lines = all_lines[row.id];
    if (row.status == "pending") row.age_days = days_pending(row.date, today);
    row.amount = decimal_text_2dp(KV_TRY(vo_lines_total(vo_line_calcs(lines))));
    row.lines = static_cast<std::int32_t>(lines.size());
  }
  return rows;
}

Result<std::string> variation_status(Connection& conn, std::int32_t variation_id) {
  Statement stmt = KV_TRY(single(conn, kSelectStatus, variation_id));
  return stmt.column_text(0);
}

Result<std::int32_t> count_variation_lines(Connection& conn, std::int32_t variation_id) {
  return static_cast<std::int32_t>(KV_TRY(single_int64(conn, kCountLines, variation_id)));
}

Result<std::int32_t> insert_variation(Connection& conn, std::int32_t project_id, const StoredHeader& h) {
  KV_CHECK(execute(conn, kInsertVariation, new_ulid(), project_id, h.reference, h.title, h.reason, h.date,
                   h.integration, h.bill_id, now_rfc3339()));
  return static_cast<std::int32_t>(conn.last_insert_rowid());
}

Result<void> update_variation(Connection& conn, std::int32_t id, const StoredHeader& h) {
  return execute(conn, kUpdateVariation, id, h.reference, h.title, h.reason, h.date, h.integration, h.bill_id,
                 now_rfc3339());
}

Result<LineItem> line_item_lookup(Connection& conn, std::int32_t item_id) {
  Statement stmt = KV_TRY(single(conn, kLineItem, item_id));
  return LineItem{stmt.column_text(0), stmt.column_text(1), stmt.column_int32(2)};
}

Result<std::int32_t> insert_vo_line(Connection& conn, std::int32_t variation_id, const StoredLine& line) {
  std::int64_t sort = KV_TRY(single_int64(conn, kNextLineSort, variation_id));
  KV_CHECK(execute(conn, kInsertLine, new_ulid(), variation_id, line.boq_item_id, line.description, line.unit,
                   line.qty_s, line.rate_s, line.mode, sort));
  return static_cast<std::int32_t>(conn.last_insert_rowid());
}

Result<void> update_vo_line(Connection& conn, std::int32_t variation_id, std::int32_t line_id,
                            const StoredLine& line) {
  // Checked before the update because an UPDATE whose WHERE matches no row is not an error in SQL:
  // a line of another variation would otherwise seem to be saved. The statement repeats the
  // variation id in its own WHERE.
  if (KV_TRY(line_variation(conn, line_id)) != variation_id) return fail(CommandError::not_found(kLineNotFound));
  return execute(conn, kUpdateLine, line_id, line.boq_item_id, line.description, line.unit, line.qty_s, line.rate_s,
                 line.mode, variation_id);
}

Result<std::int32_t> line_variation(Connection& conn, std::int32_t line_id) {
  Statement stmt = KV_TRY(bound(conn, kLineVariation, line_id));
  // Uses bound and next_row, not single, so that a missing row is reported with the line's own
  // message in place of the general "Not found.".
  if (!KV_TRY(next_row(stmt))) return fail(CommandError::not_found(kLineNotFound));
  return stmt.column_int32(0);
}

Result<void> delete_vo_line_row(Connection& conn, std::int32_t line_id) { return execute(conn, kDeleteLine, line_id); }

Result<void> set_variation_submitted(Connection& conn, std::int32_t id, std::int64_t amount_c, std::string_view now) {
  return execute(conn, kSetSubmitted, id, amount_c, now);
}

Result<void> set_variation_status(Connection& conn, std::int32_t id, std::string_view status, std::string_view now) {
  return execute(conn, kSetStatus, id, status, now);
}

Result<void> set_variation_approved(Connection& conn, std::int32_t id, std::string_view date, std::string_view now) {
  // Copies each linked item's current rate into its line, then sets the status. Both writes belong
  // in one transaction, or a failure of the second would leave frozen rates on a variation that is
  // not approved. Lines without an item get null.
  KV_CHECK(execute(conn, kKeepRates, id));
  return execute(conn, kSetApproved, id, date, now);
}

Result<void> soft_delete_variation(Connection& conn, std::int32_t id, std::string_view now) {
  return execute(conn, kDeleteVariation, id, now);
}

Result<bool> item_has_period_quantities(Connection& conn, std::int32_t item_id) {
  return KV_TRY(single_int64(conn, kItemClaimed, item_id)) != 0;
}

Result<void> integrate_approved_variation(Connection& conn, std::int32_t project_id, std::int32_t variation_id) {
  Statement head = KV_TRY(single(conn, kVariationHead, variation_id));
  const std::string reference = head.column_text(0);
  const bool same = head.column_text(1) == "same";
  const std::optional<std::int32_t> header_bill = head.column_opt_int32(2);
  // Releases the header's statement before the loop starts writing; the values needed from it were
  // copied above.
  head = Statement();
  // The lines are read in full first, because the loop updates the same variation_items rows to
  // link them.
  std::vector<VoLineRow> lines = KV_TRY(load_variation_lines(conn, variation_id));
  // Numbers the new items by position from 1, not by the lines' stored sort. For a variation "V7"
  // whose lines have sorts 1 and 4, the items become "V7.1" and "V7.2".
  std::int32_t n = 0;
  for (const VoLineRow& line : lines) {
    ++n;
    std::optional<std::int32_t> item_bill;
    if (line.boq_item_id) {
      // Deleted items are not filtered out, so a line still finds its item's bill after the item
      // was deleted; whether that bill may take new items is checked below.
      Statement bill = KV_TRY(bound(conn, kItemBill, *line.boq_item_id));
      if (KV_TRY(next_row(bill))) item_bill = bill.column_int32(0);
    }
    std::int32_t target = 0;
    if (same) {
      // The bill of the line's own item goes before the header's, which serves lines without an
      // item. With neither, the whole approval fails, even if earlier lines have already made
      // their items; the caller's rollback removes those.
      std::optional<std::int32_t> chosen = item_bill ? item_bill : header_bill;
      if (!chosen) return fail(CommandError::invalid(kChooseBill));
      // A bill deleted since the line or the header was saved takes no new items.
      if (KV_TRY(boq::bill_project_id(conn, *chosen)) != project_id) {
        return fail(CommandError::not_found(boq::kBillNotFound));
      }
      target = *chosen;
    } else {
      target = KV_TRY(boq::find_or_create_bill_of_kind(conn, project_id, "vo", "VO", "Variations"));
    }
    VoLineCalc calc = vo_line_calc(line);
    boq::NewItemRow item;
    item.project_id = project_id;
    item.bill_id = target;
    item.section = reference;
    item.reference = fmt::format("{}.{}", reference, n);
    item.description = line.mode == "omit"   ? "Omit: " + line.description
                       : line.mode == "rate" ? "Rate change: " + line.description
                                             : line.description;
    item.unit = line.unit;
    // The line holds its quantity as an absolute number, so the sign and the rate to use are
    // derived from the calculation here. A value that store_s refuses ends the integration.
    item.qty_s = KV_TRY(store_s(vo_line_signed_qty(calc)));
    item.rate_s = KV_TRY(store_s(vo_line_effective_rate(calc)));
    item.variation_id = variation_id;
    if (same && line.boq_item_id) {
      // Places the new item right after the one it changes: an item at sort 40 gives 41. Other
      // items are not renumbered, so the new sort may equal an existing one.
      item.sort = static_cast<std::int32_t>(KV_TRY(single_int64(conn, kSortAfter, *line.boq_item_id)));
    } else {
      // Asked again for each line, after the previous line's item has been inserted, so that added
      // items follow one another in line order.
      item.sort = KV_TRY(boq::next_item_sort(conn, target));
    }
    std::int32_t created = KV_TRY(boq::insert_item(conn, item));
    // Without this link, reopening would not find the item to check its claims or delete it, and
    // the listing would not count it as integrated.
    KV_CHECK(execute(conn, kLinkLine, *line.id, created));
  }
  return ok();
}

// The inner join drops items that no variation made. Since the status must be 'approved',
// reopening a variation releases its items from this check without touching them.
constexpr std::string_view kApprovedItem =
    "SELECT i.ref, v.ref FROM boq_items i JOIN variations v ON v.id = i.variation_id "
    "WHERE i.id = ?1 AND v.status = 'approved' AND v.deleted_at IS NULL";

// Stops at the first locked item in the order given, so the message names one item even if several
// are locked; an empty list is ok.
Result<void> refuse_approved_items(Connection& conn, const std::vector<std::int32_t>& item_ids) {
  for (std::int32_t id : item_ids) {
    Statement stmt = KV_TRY(bound(conn, kApprovedItem, id));
    if (!KV_TRY(next_row(stmt))) continue;
    return fail(CommandError::invalid(fmt::format(
        "BOQ item {} was made by the approved variation {}: it keeps the approved figures until the variation is "
        "reopened.",
        stmt.column_text(0), stmt.column_text(1))));
  }
  return ok();
}

Result<void> reopen_approved_variation(Connection& conn, std::int32_t variation_id, std::string_view now) {
  // The ids are collected and the statement closed before anything is updated, since the later
  // steps write to the table it reads.
  std::vector<std::int32_t> created;
  {
    Statement stmt = KV_TRY(bound(conn, kCreatedItems, variation_id));
    while (KV_TRY(next_row(stmt))) created.push_back(stmt.column_int32(0));
  }
  // A separate pass before the deletions: if the third of three items is claimed, the first two
  // must still be untouched when the refusal is returned.
  for (std::int32_t item : created) {
    if (KV_TRY(item_has_period_quantities(conn, item))) return fail(CommandError::invalid(kClaimed));
  }
  for (std::int32_t item : created) KV_CHECK(execute(conn, kDeleteVariationItem, item, now));
  // Must come after the created ids were read, as the links are how they are found. Clearing
  // approved_rate_s as well makes the lines follow their items' current rates again while the
  // variation is pending.
  KV_CHECK(execute(conn, kClearLinks, variation_id));
  return execute(conn, kReopen, variation_id, now);
}

}  // namespace kv::change
