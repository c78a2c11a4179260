#pragma once
// The final account statement as every reader gets it: the report of key
// `final_account` and the commercial checks that weigh it.
#include <cstdint>
#include <optional>
#include <string_view>

#include "auth/session.hpp"
#include "base/result.hpp"
#include "repo/boq/figure_cache.hpp"
#include "repo/db.hpp"
#include "domain/reports/final_account.hpp"

namespace kv {

// The statement of the project, in this order: the project's variations; the
// BOQ view; the payment applications and, of the last one that is "certified"
// or "paid", its certified values; the provisional and prime cost sums; the
// claims, dayworks, price adjustment and contra-charges registers. The first
// failure is the answer. Its callers declare the windows these are read
// through (`variations`, `boq`, `payment_applications`, `projects`, `ps_sums`,
// `registers`).
// With a cut-off ("YYYY-MM-DD", else invalid "Cut-off must be a date
// (YYYY-MM-DD).") only applications whose cut-off is on or before it count and
// the sums are taken at it; without one every application counts and the sums
// are taken today. Variations and registers count as they stand. Only reads;
// `cache` may be null.
Result<FinalAccountStatement> load_final_account(Connection& conn, const Session& session, std::int32_t project_id,
                                                 std::optional<std::string_view> cutoff,
                                                 boq::BoqFigureCache* cache = nullptr);

}  // namespace kv
