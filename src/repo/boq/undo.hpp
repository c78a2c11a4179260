#pragma once
// Undo and redo of the caller's own edit batches of a project, inside the
// caller's transaction (after the version guard). Rows are written back only
// through the fixed column list of an item snapshot: no column name is ever
// taken from the stored JSON.
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "repo/boq/view_cache.hpp"
#include "repo/db.hpp"

namespace kv::boq {

inline constexpr std::string_view kCannotUndo =
    "This change cannot be undone: the same items were changed again afterwards.";
inline constexpr std::string_view kUnreadableHistory =
    "This change cannot be undone: its record in the undo history cannot be read.";

// A snapshot text read as a JSON object, its texts byte for byte as the row
// held them (UTF-8 or not); absent or not an object is nothing (a row the
// batch added or removed). A text that is there but does not read (a damaged
// history) refuses with kUnreadableHistory: taken for nothing, it would undo
// the row's change by deleting the row.
Result<std::optional<nlohmann::json>> parse_snapshot(const std::optional<std::string>& text);
// True when the target is nothing, or parent_id, bill_id, deleted_at or sort
// differ (a key on one side only counts as a difference).
bool structure_changed(const nlohmann::json& current, const std::optional<nlohmann::json>& target);
// True when a key of `expected` other than sort is missing from `current` or
// holds another JSON value there.
bool changed_since(const nlohmann::json& current, const nlohmann::json& expected);

struct UndoStep {
  std::string batch_id;
  std::vector<std::int32_t> changed;  // row ids in handling order
  bool reload = false;
  bool resequenced = false;  // sorts of items were rewritten, possibly of items outside the batch
  // The changed items whose figures (bill, parent, BOQ ID, quantity, rate,
  // sort, summary flag, deletion) the step may have written; the others kept theirs.
  std::vector<std::int32_t> refigured;
  // The changed items whose rows the step may have written more of than the
  // text cells no figure reads (of a short batch, all of them).
  std::vector<std::int32_t> rewritten;
};

// Of the changed items not in `rewritten`, the text cells the step writes
// (see TextCells; an item without cells kept its row but for its stamp),
// handed over once they are known, before anything is written, for work
// beside the writes. Only for a long batch that resequences no bill; the step
// may still fail after.
using StepTexts = std::function<void(std::unordered_map<std::int32_t, TextCells>&&)>;

// Chooses the user's newest done batch (undo) or oldest undone batch (redo)
// of the project, restores its before (after) states newest (oldest) row
// first, marks it, and resequences every bill whose outline the step changed
// (as it stood before the step).
// Refusals: invalid "Nothing to undo." / "Nothing to redo.", invalid "This
// change cannot be undone: the same items were changed again afterwards.".
Result<UndoStep> undo_batch(Connection& conn, std::int32_t project_id, std::int32_t user_id, bool redo,
                            const StepTexts& texts = {});

}  // namespace kv::boq
