#pragma once
// Certificates issued before their figures were kept: a certified or paid
// payment certificate, past certificate or subcontract certificate without
// an issued record gets one, as its figures and terms read at that moment,
// so that from then on it stays as it was issued. Runs when a workspace is
// opened and after a project file is imported or merged.
#include <cstdint>

#include "base/result.hpp"
#include "repo/db.hpp"

namespace kv::kvx {
class WriteParts;
}  // namespace kv::kvx

namespace kv {

// Stores the record of every such certificate of the project (every
// project's for 0), earlier ones first; answers how many it froze. Runs
// inside the caller's transaction; the first failure ends it.
Result<std::int32_t> freeze_unissued_certificates(Connection& conn, std::int32_t project_id);

// The same for the one project an import is writing in `parts` and has not
// shown yet (no one else changes it): each application's figures are read
// between two parts, its lines written in parts of their own. Runs within a
// part and leaves one under way.
Result<std::int32_t> freeze_unissued_in_parts(Connection& conn, std::int32_t project_id, kvx::WriteParts& parts);

}  // namespace kv
