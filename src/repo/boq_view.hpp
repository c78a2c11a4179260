#pragma once
// The BOQ view of a project and the patch that answers cell edits and undo.
// Both compute amounts, bills, totals, duplicates and the undo state with the
// same pieces, so a patch and a view read at one moment agree on all of them.
#include <cstdint>
#include <optional>
#include <vector>

#include "domain/boq_records.hpp"
#include "base/result.hpp"
#include "repo/db.hpp"

namespace kv::boq {

// The whole view for `user_id` (who only decides canUndo and canRedo). No
// access check of its own. A missing or deleted project is notFound "Project
// not found."; a fixed number of statements whatever the size of the BOQ.
Result<BoqView> load_boq_view(Connection& conn, std::int32_t user_id, std::int32_t project_id);

// The patch for the changed item ids (repeats and no-longer-live ids allowed):
// the live ones and their ancestors as full items in view order, the others
// in `removed` in the given order, and all bills, totals, duplicates and undo
// flags over the whole project. The texts of items outside the set are not read.
Result<BoqPatch> build_boq_patch(Connection& conn, std::int32_t user_id, std::int32_t project_id,
                                 const std::vector<std::int32_t>& changed, bool reload);

// Refuses a state of the project's items whose amounts, bill amounts or
// totals cannot be computed, with the message the view would fail with. Run
// inside a change before its commit, so that no change the view cannot show stays.
Result<void> check_boq_amounts(Connection& conn, std::int32_t project_id);

// The sum of the project's live contract baseline over its non-summary,
// non-variation rows; nullopt when no such baseline row exists.
Result<std::optional<Decimal>> contract_baseline_sum(Connection& conn, std::int32_t project_id);

}  // namespace kv::boq
