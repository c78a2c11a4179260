#pragma once
// Variations and their lines as stored: the readers of the listing and the
// detail, the header and line writers, the transitions' statements, and the
// approval that turns lines into BOQ items. No access checks here: callers
// make them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.hpp"
#include "domain/change/variation_records.hpp"
#include "repo/db.hpp"
#include "repo/row_project.hpp"

namespace kv::change {

inline constexpr std::string_view kVariationNotFound = "Variation not found.";
inline constexpr std::string_view kLineNotFound = "Line not found.";

// The project's live variations by date, then reference (plain text order),
// each with its amount (from its lines and the items' rates: as approved for
// an approved variation, else current), line
// count, `age_days` from `today` while pending, and whether approval has
// created items. Any failure ends the whole list.
Result<std::vector<VariationRow>> load_variation_rows(Connection& conn, std::int32_t project_id,
                                                      std::string_view today);

// The variation's lines by sort, then id, each with its item's reference and
// rate (soft-deleted items included; the rate as approved once the variation
// is approved, else the current one) and its rounded amount.
Result<std::vector<VoLineRow>> load_variation_lines(Connection& conn, std::int32_t variation_id);

// The lines of every live variation of the project in one read, by variation
// id, each list as load_variation_lines gives it (a variation without lines is
// absent).
Result<std::unordered_map<std::int32_t, std::vector<VoLineRow>>> load_project_variation_lines(
    Connection& conn, std::int32_t project_id);

// The status of the row (deleted rows too); no row is notFound "Not found.".
Result<std::string> variation_status(Connection& conn, std::int32_t variation_id);
Result<std::int32_t> count_variation_lines(Connection& conn, std::int32_t variation_id);

// The header as checked by its writer: reference and title trimmed, date canonical.
struct StoredHeader {
  std::string reference;
  std::string title;
  std::string reason;
  std::string date;
  std::string integration;
  std::optional<std::int32_t> bill_id;
};
// A new draft variation (new ULID, stamps now); its id. A reference in use by
// a live variation of the project is invalid "This value is already in use.".
Result<std::int32_t> insert_variation(Connection& conn, std::int32_t project_id, const StoredHeader& header);
Result<void> update_variation(Connection& conn, std::int32_t id, const StoredHeader& header);

// Description, unit and project of a live BOQ item; none is notFound "Not found.".
struct LineItem {
  std::string description;
  std::string unit;
  std::int32_t project_id = 0;
};
Result<LineItem> line_item_lookup(Connection& conn, std::int32_t item_id);

// A line as its writer stores it (quantity already made absolute).
struct StoredLine {
  std::optional<std::int32_t> boq_item_id;
  std::string description;
  std::string unit;
  std::int64_t qty_s = 0;
  std::int64_t rate_s = 0;
  std::string mode;
};
// Appends the line after the variation's last (sort 1 for the first); its id.
Result<std::int32_t> insert_vo_line(Connection& conn, std::int32_t variation_id, const StoredLine& line);
// Rewrites a line of the variation; a line of any other variation, or none, is
// notFound "Line not found." and nothing is written.
Result<void> update_vo_line(Connection& conn, std::int32_t variation_id, std::int32_t line_id, const StoredLine& line);
// The variation of a line; none is notFound "Line not found.".
Result<std::int32_t> line_variation(Connection& conn, std::int32_t line_id);
// Removes the line for good.
Result<void> delete_vo_line_row(Connection& conn, std::int32_t line_id);

// An approved variation is locked: the BOQ items its approval made keep the
// approved figures until it is reopened. The first of `item_ids` made by a
// live approved variation gives invalid "BOQ item {ref} was made by the
// approved variation {vo}: it keeps the approved figures until the variation
// is reopened."; ok otherwise.
Result<void> refuse_approved_items(Connection& conn, const std::vector<std::int32_t>& item_ids);

// The transitions' writes; `now` is the time stamp of the change.
Result<void> set_variation_submitted(Connection& conn, std::int32_t id, std::int64_t amount_c, std::string_view now);
Result<void> set_variation_status(Connection& conn, std::int32_t id, std::string_view status, std::string_view now);
// Approval also keeps each line's item rate as the line's original rate.
Result<void> set_variation_approved(Connection& conn, std::int32_t id, std::string_view date, std::string_view now);
Result<void> soft_delete_variation(Connection& conn, std::int32_t id, std::string_view now);

// True when a live payment application holds a non-zero applied or certified
// quantity of the item (whatever the application's status or the item's state).
Result<bool> item_has_period_quantities(Connection& conn, std::int32_t item_id);

// Turns every line of the variation into a BOQ item (in the variations bill,
// or under "same" integration in the bill of the item changed or the header's
// bill) and links it to the line. Runs inside the caller's transaction; the
// first failure is answered, and the caller rolls back. A target bill that is
// no longer live is notFound "Bill not found.".
Result<void> integrate_approved_variation(Connection& conn, std::int32_t project_id, std::int32_t variation_id);

// Reopening an approved variation: refused with the claimed-variation text
// when any created item has quantities in a live application (all are checked
// before anything changes); else soft-deletes the created items, clears the
// links and the approval date and sets the status to pending.
Result<void> reopen_approved_variation(Connection& conn, std::int32_t variation_id, std::string_view now);

}  // namespace kv::change
