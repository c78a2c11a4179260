/*
 * Fills each member on the first call that needs it and afterwards hands out a pointer into it, so
 * the pointers must not outlive the object. A failed read stores nothing, and the next call tries
 * again. The applications view and the details fetch the valuation snapshot through valuation()
 * themselves, so callers need no set order.
 */
#include "commands/projects/project_reads.hpp"

#include "commands/boq/engine.hpp"
#include "commands/valuation/valuation.hpp"
#include "repo/boq/view.hpp"

namespace kv {

ProjectReads::ProjectReads(Connection& conn, const Session& session, std::int32_t project_id,
                           boq::BoqFigureCache* cache, std::shared_ptr<ValuationCache> valuations)
    : conn_(conn), session_(session), project_id_(project_id), cache_(cache), valuations_(std::move(valuations)) {}

Result<const boq::BoqView*> ProjectReads::boq() {
  if (!boq_) boq_ = KV_TRY(boq::load_boq_view(conn_, session_.user_id, project_id_, cache_));
  return &*boq_;
}

Result<const ValuationData*> ProjectReads::valuation() {
  if (!valuation_) valuation_.emplace(KV_TRY(hold_valuation(conn_, valuations_, project_id_)));
  return &valuation_->data();
}

Result<const PeriodsView*> ProjectReads::periods() {
  const ValuationData& data = *KV_TRY(valuation());
  if (!periods_) periods_ = KV_TRY(build_periods_view(data, conn_, project_id_, valuation_today()));
  return &*periods_;
}

namespace {

// Keeps each item's values as read from its row's texts.
class ValueSink : public PeriodItemSink {
 public:
  explicit ValueSink(std::vector<PeriodItemValue>& values) : values_(values) {}
  void expect(std::size_t count) override { values_.reserve(count); }
  void add(const PeriodItem& item) override {
    values_.push_back({item.item_id, parse_decimal_or_zero(item.sub_value), parse_decimal_or_zero(item.appr_value)});
  }

 private:
  std::vector<PeriodItemValue>& values_;
};

}  // namespace

Result<const PeriodFigures*> ProjectReads::figures(std::int32_t period_id) {
  // This check runs on every call, ahead of the lookup, so a period of another project gets the
  // same answer as a missing one.
  const std::int32_t project = KV_TRY(project_of_period(conn_, period_id));
  if (project != project_id_) return fail(CommandError::not_found(kPeriodNotFound));
  const ValuationData& data = *KV_TRY(valuation());
  auto at = figures_.find(period_id);
  if (at == figures_.end()) {
    // The sink writes into `read.values` by reference, so the move into the map must wait until
    // the detail is built. Later insertions leave earlier elements where they are, which keeps
    // returned pointers valid.
    PeriodFigures read;
    ValueSink sink(read.values);
    read.detail = KV_TRY(build_period_detail(data, conn_, project_id_, period_id, valuation_today(), &sink));
    at = figures_.emplace(period_id, std::move(read)).first;
  }
  return &at->second;
}

}  // namespace kv
