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

// The view as the command interface carries it: money with 2 places, shares,
// weights and percentages without trailing zeros, dates as stored. A stored
// deliverable or stage travels as the row a caller sends back (DeliverableRow,
// StageRow), whose id it always has.
template <>
struct Describe<change::EngDeliverable> {
  using T = change::EngDeliverable;
  using Scaled = AsText<scaled_text_from_s>;
  static constexpr std::string_view path = "repo::change::DeliverableRow";
  static constexpr auto fields =
      std::tuple{Field{"id", &T::id, {.optional = true, .notation = "i32?"}},
                 Field{"stageId", &T::stage_id},
                 Field{"name", &T::name, {.label = kOwnLengthRule}},
                 Field{"weight", &T::weight_s, {}, Scaled{}},
                 Field{"planned", &T::planned, {.optional = true}},
                 Field{"submitted", &T::submitted, {.optional = true}},
                 Field{"approved", &T::approved, {.optional = true}},
                 Field{"earnedOverridePct", &T::override_pct_s, {.optional = true}, Scaled{}},
                 Field{"transmittalRef", &T::transmittal_ref, {.label = kOwnLengthRule}},
                 Field{"status", &T::status},
                 Field{"earnedPct", &T::earned_pct, {}, AsText<decimal_text>{}}};
};
template <>
struct Describe<change::EngStage> {
  using T = change::EngStage;
  static constexpr std::string_view path = "repo::change::StageRow";
  static constexpr auto fields =
      std::tuple{Field{"id", &T::id, {.optional = true, .notation = "i32?"}},
                 Field{"name", &T::name, {.label = kOwnLengthRule}},
                 Field{"sharePct", &T::share_s, {}, AsText<scaled_text_from_s>{}},
                 Field{"boqItemId", &T::boq_item_id, {.optional = true}},
                 Field{"amount", &T::amount, {}, AsText<decimal_text_2dp>{}},
                 Field{"progressPct", &T::progress_pct, {}, AsText<decimal_text>{}},
                 Field{"earned", &T::earned, {}, AsText<decimal_text_2dp>{}},
                 Field{"claimedInIpc", &T::claimed},
                 Field{"deliverables", &T::deliverables}};
};
template <>
struct Describe<change::EngView> {
  using T = change::EngView;
  using Settings = change::EngSettings;
  using Money = AsText<decimal_text_2dp>;
  using Exact = AsText<decimal_text>;
  static constexpr std::string_view path = "repo::change::EngView";
  static constexpr auto fields =
      std::tuple{Field{"fee", &T::settings, {}, Within<&Settings::fee, Money>{}},
                 Field{"earnOnSubmissionPct", &T::settings, {}, Within<&Settings::sub_pct, Exact>{}},
                 Field{"earnOnApprovalPct", &T::settings, {}, Within<&Settings::appr_pct, Exact>{}},
                 Field{"billId", &T::settings, {}, Within<&Settings::bill_id>{}},
                 Field{"cutoff", &T::cutoff, {}, AsText<calendar_date_text>{}},
                 Field{"stages", &T::stages},
                 Field{"totalShare", &T::total_share, {}, Exact{}},
                 Field{"totalAmount", &T::total_amount, {}, Money{}},
                 Field{"totalEarned", &T::total_earned, {}, Money{}},
                 Field{"warnings", &T::warnings}};
};

}  // namespace kv
