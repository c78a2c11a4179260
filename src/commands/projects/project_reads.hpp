#pragma once
// The large reads of one project that the parts of one build share (the
// dashboard's figures and sections, the CVR inside it): the BOQ view, the
// valuation snapshot, the applications view and application details, each
// read at most once. None checks access: the command's entry declares the
// windows it needs, and a part shown only when the user may read it asks
// can_read before it reads. Lives for one build on one connection; changes
// made meanwhile are not seen.
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

#include "auth/session.hpp"
#include "base/result.hpp"
#include "domain/boq/records.hpp"
#include "commands/valuation/valuation.hpp"
#include "repo/boq/figure_cache.hpp"
#include "repo/db.hpp"
#include "repo/valuation/period_detail.hpp"
#include "repo/valuation/periods_view.hpp"
#include "repo/valuation/valuation_data.hpp"

namespace kv {

// An item's values to date in one application, as its detail gives them.
struct PeriodItemValue {
  std::int32_t item_id = 0;
  Decimal sub_value, appr_value;
};

// An application's detail without its item rows (`detail.items` is empty),
// and each item's values in their place: what the CVR and the dashboard read
// of it, without the rows' texts held for 50,000 items.
struct PeriodFigures {
  PeriodDetail detail;
  std::vector<PeriodItemValue> values;
};

class ProjectReads {
 public:
  // `cache` (may be null) receives the figures of the BOQ view once read;
  // `valuations` (may be null) lends the valuation snapshot kept at the
  // project's version and keeps the one read.
  ProjectReads(Connection& conn, const Session& session, std::int32_t project_id, boq::BoqFigureCache* cache,
               std::shared_ptr<ValuationCache> valuations = nullptr);

  Connection& connection() const { return conn_; }
  const Session& session() const { return session_; }
  std::int32_t project_id() const { return project_id_; }
  // The BOQ figures cache the reads keep their figures in (may be null).
  boq::BoqFigureCache* figure_cache() const { return cache_; }

  // The BOQ view (the `boq` window's).
  Result<const boq::BoqView*> boq();
  // The view when it has been read already (no check); null otherwise.
  const boq::BoqView* loaded_boq() const { return boq_ ? &*boq_ : nullptr; }
  // The valuation snapshot (the `projects` window's).
  Result<const ValuationData*> valuation();
  // The applications view (the `payment_applications` and `projects` windows').
  Result<const PeriodsView*> periods();
  // As load_period_detail, the item rows read as their values alone: notFound
  // "Payment application not found." for one that is not there or is of
  // another project.
  Result<const PeriodFigures*> figures(std::int32_t period_id);

 private:
  Connection& conn_;
  const Session& session_;
  std::int32_t project_id_;
  boq::BoqFigureCache* cache_;
  std::optional<boq::BoqView> boq_;
  std::shared_ptr<ValuationCache> valuations_;
  std::optional<HeldValuation> valuation_;
  std::optional<PeriodsView> periods_;
  std::unordered_map<std::int32_t, PeriodFigures> figures_;
};

}  // namespace kv
