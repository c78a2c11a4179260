#pragma once
// The item lines of two applications of one project as the forensic
// comparison reads them, in two set reads: the live items once, and the
// quantity rows of both applications together.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "domain/audit/comparisons.hpp"
#include "repo/db.hpp"

namespace kv {

struct ComparedApplication {
  std::int32_t no = 0;
  std::string cutoff;
  std::vector<tasks::ForensicLine> lines;  // live items of live bills in BOQ order
};

// Applications `a` and `b` (they may be the same) of `project_id`, which the
// caller has found both to belong to. Each line carries the quantities to
// date and their values (quantity × rate, rounded half away from zero to
// cents) as the application's detail shows them, an issued certificate's
// rates and values as it was issued; summary lines carry their
// flag only, since the comparison passes them over. An application that is
// not a live one of the project: notFound "Payment application not found.".
Result<std::pair<ComparedApplication, ComparedApplication>> read_compared_applications(Connection& conn,
                                                                                        std::int32_t project_id,
                                                                                        std::int32_t a,
                                                                                        std::int32_t b);

}  // namespace kv
