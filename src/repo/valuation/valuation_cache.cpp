/*
 * Creates an empty, shared ValuationCache with the default byte budget.
 */
#include "repo/valuation/valuation_cache.hpp"

#include <memory>

#include "repo/open_workspace.hpp"

namespace kv {

std::shared_ptr<ValuationCache> make_valuation_cache() { return std::make_shared<ValuationCache>(); }

}  // namespace kv
