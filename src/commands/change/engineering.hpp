#pragma once
// The engineering-services fee bill as a service of other families: the view
// at a cut-off (the body of get_eng, the source of the draft-application update
// and of the bill build) and its wire form.
#include <cstdint>
#include <optional>
#include <string>

#include "base/command.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "auth/session.hpp"
#include "repo/db.hpp"
#include "repo/record.hpp"
#include "base/decimal.hpp"
#include "domain/calendar_date.hpp"
#include "domain/change/eng_view.hpp"

namespace kv {

// The project's engineering view at the cut-off (none or blank: today; its
// callers read `engineering_bill`); a cut-off that is
// not a date is invalid "Cut-off must be a date (YYYY-MM-DD).". Writes nothing:
// a project without settings is shown with the defaults.
Result<change::EngView> load_eng_view(Call& call, std::int32_t project_id, const std::optional<std::string>& cutoff);
// The same for a caller holding its own connection and session (a report job).
Result<change::EngView> load_eng_view(Connection& conn, const Session& session, std::int32_t project_id,
                                      const std::optional<std::string>& cutoff);

}  // namespace kv
