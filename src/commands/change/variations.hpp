#pragma once
// The readers of variations that other commands share (the register export):
// their callers' entries declare `variations` read.
#include <cstdint>
#include <vector>

#include "base/command.hpp"
#include "base/result.hpp"
#include "domain/change/variation_records.hpp"

namespace kv::change {

// The project's live variations by date, then reference.
Result<std::vector<VariationRow>> load_variations(Call& call, std::int32_t project_id);

// The variation's project (a missing or deleted one is notFound "Record not
// found."), the listing of that project, its row
// ("Variation not found." when the listing no longer holds it) and its lines.
Result<VariationDetail> load_variation_detail(Call& call, std::int32_t variation_id);

}  // namespace kv::change
