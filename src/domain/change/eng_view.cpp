/*
 * Values fee stages at a cut-off day. eng_view takes its own copy of the stages and fills it in
 * place: each deliverable gets a status and an earned per cent, the per cents are averaged by
 * weight into the stage's progress, and the rounded stage figures are added to the totals. Status
 * and earned per cent are worked out separately from the same dates.
 */
#include "domain/change/eng_view.hpp"

#include <fmt/format.h>

#include "domain/calendar_date.hpp"

namespace kv::change {

namespace {

using Day = std::chrono::sys_days;

std::optional<Day> day_of(const std::optional<std::string>& text) {
  return text ? read_calendar_date(*text) : std::nullopt;
}

// A date on the cut-off day itself counts as reached; no date never does.
bool by(const std::optional<Day>& day, Day cutoff) { return day && *day <= cutoff; }

Decimal earned_pct(const EngDeliverable& d, const EngSettings& settings, Day cutoff) {
  // An override wins over the dates, even for a deliverable not yet submitted, and leaves its
  // status unchanged.
  if (d.override_pct_s) return Decimal::from_s(*d.override_pct_s);
  if (by(day_of(d.approved), cutoff)) return settings.appr_pct;
  if (by(day_of(d.submitted), cutoff)) return settings.sub_pct;
  return Decimal();
}

}  // namespace

std::string deliverable_status(const EngDeliverable& d, Day cutoff) {
  if (by(day_of(d.approved), cutoff)) return "approved";
  if (by(day_of(d.submitted), cutoff)) return "submitted";
  // Strictly before, so a deliverable planned for the cut-off day is still open.
  if (auto planned = day_of(d.planned); planned && *planned < cutoff) return "late";
  return "open";
}

EngView eng_view(const EngSettings& settings, std::vector<EngStage> stages, Day cutoff) {
  EngView view{.settings = settings, .cutoff = cutoff, .stages = std::move(stages)};
  const Decimal hundred(100);
  for (EngStage& stage : view.stages) {
    const Decimal share = Decimal::from_s(stage.share_s);
    stage.amount = (settings.fee * share / hundred).round_dp(2);
    Decimal weighted, weights;
    for (EngDeliverable& d : stage.deliverables) {
      d.status = deliverable_status(d, cutoff);
      d.earned_pct = earned_pct(d, settings, cutoff);
      const Decimal weight = Decimal::from_s(d.weight_s);
      weighted += weight * d.earned_pct;
      weights += weight;
    }
    Decimal progress;
    // Progress is a fraction, not a per cent: weights 1 and 3 earning 100 and 50 give 250 ÷ 400 =
    // 0.625. Weights totalling 0 skip the division and leave 0.
    if (!weights.is_zero()) progress = *weighted.checked_div(weights * hundred, 4, Rounding::HalfAwayFromZero);
    stage.earned = (stage.amount * progress).round_dp(2);
    stage.progress_pct = (progress * hundred).round_dp(2);
    view.total_share += share;
    view.total_amount += stage.amount;
    view.total_earned += stage.earned;
  }
  if (!view.stages.empty() && view.total_share != hundred) {
    view.warnings.push_back(
        fmt::format("Stage shares total {} % (they should total 100 %).", decimal_text(view.total_share)));
  }
  return view;
}

std::string eng_item_ref(std::size_t position) { return fmt::format("ENG.{:02}", position); }

}  // namespace kv::change
