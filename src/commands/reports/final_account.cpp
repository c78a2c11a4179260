/*
 * Gathers the parts of a project's final account from the BOQ, the change records, the payment
 * applications and four registers, and adds them up into one statement. Sources that a later step
 * needs are loaded first. The contract works are then worked out from the BOQ, the certified
 * values and the items with provisional sums, and their difference from the original becomes the
 * remeasurement. The total is taken last, from the figures already filled in. Any failed load ends
 * the build, so a statement is never returned half filled.
 */
#include "commands/reports/final_account.hpp"

#include <string>

#include "auth/gate.hpp"
#include "base/clock.hpp"
#include "commands/boq/engine.hpp"
#include "commands/registers/registers.hpp"
#include "commands/valuation/valuation.hpp"
#include "domain/text_fields.hpp"
#include "repo/change/ps_sums.hpp"
#include "repo/change/variations.hpp"

namespace kv {

namespace {

// Item id → certified value and basis of the last certified or paid application
// (to the cut-off when there is one); empty when there is none.
Result<CertifiedMap> certified_values(Connection& conn, const Session& session, std::int32_t project_id,
                                      const std::optional<std::string>& cutoff) {
  const PeriodsView periods = KV_TRY(load_periods_view(conn, session, project_id));
  CertifiedMap map;
  // Walks from the back and stops at the first match, so the periods must come oldest first. With
  // 1 certified, 2 paid and 3 in another status, only the items of 2 are read.
  for (auto it = periods.periods.rbegin(); it != periods.periods.rend(); ++it) {
    if (it->status != "paid" && it->status != "certified") continue;
    // Both are date texts with the year first, so comparing them as text follows the calendar; an
    // application dated on the cut-off itself still counts.
    if (cutoff && it->cutoff > *cutoff) continue;
    const PeriodDetail detail = KV_TRY(load_period_detail(conn, session, it->id));
    for (const PeriodItem& item : detail.items) {
      map.insert_or_assign(item.item_id, CertifiedValue{parse_decimal_or_zero(item.appr_value), item.basis});
    }
    break;
  }
  return map;
}

Result<Decimal> register_figure(Connection& conn, const Session& session, std::int32_t project_id,
                                std::string_view key, std::string_view column,
                                std::initializer_list<std::string_view> statuses) {
  const RegisterView view = KV_TRY(load_register_view(conn, session, project_id, key));
  return register_column_sum(view, column, statuses);
}

// Rounds once, after adding: 0.004 and 0.004 give 0.008 and so 0.01, where rounding each text
// first would give 0.00.
Decimal sum_rounded(const std::vector<std::string>& texts) {
  Decimal sum;
  for (const std::string& text : texts) {
    if (auto next = sum.checked_add(parse_decimal_or_zero(text))) sum = *next;
  }
  return sum.round_dp(2);
}

}  // namespace

Result<FinalAccountStatement> load_final_account(Connection& conn, const Session& session, std::int32_t project_id,
                                                 std::optional<std::string_view> cutoff_text,
                                                 boq::BoqFigureCache* cache) {
  std::optional<std::string> cutoff;
  if (cutoff_text) cutoff = KV_TRY(required_date(*cutoff_text, "Cut-off"));
  const std::string today = local_date_today();

  const std::vector<change::VariationRow> variations = KV_TRY(change::load_variation_rows(conn, project_id, today));
  const boq::BoqView view = KV_TRY(boq::load_boq_checked(conn, session, project_id, cache));
  const CertifiedMap certified = KV_TRY(certified_values(conn, session, project_id, cutoff));

  const std::vector<change::SumRow> sums = KV_TRY(change::load_ps_sum_rows(conn, project_id, cutoff.value_or(today)));
  std::unordered_set<std::int32_t> ps_items;
  std::vector<std::string> adjustments;
  for (const change::SumRow& s : sums) {
    ps_items.insert(s.item_id);
    adjustments.push_back(s.adjustment);
  }

  ContractWorks works = KV_TRY(contract_works(view, certified, ps_items));
  FinalAccountStatement statement;
  FinalAccountFigures& f = statement.figures;
  f.original = view.totals.original;
  // Negative when the final works come to less than the original ones.
  f.remeasurement = works.final.checked_sub(works.original).value_or(Decimal()).round_dp(2);
  std::vector<std::string> approved;
  for (const change::VariationRow& v : variations) {
    if (v.status == "approved") approved.push_back(v.amount);
  }
  f.variations = sum_rounded(approved);
  f.ps_adjustment = sum_rounded(adjustments);
  // Register statuses are capitalised, unlike the lower-case ones of variations and applications,
  // and each register has its own set that counts.
  f.claims = KV_TRY(register_figure(conn, session, project_id, "claims", "agreed", {"Agreed", "Closed"}));
  f.dayworks = KV_TRY(register_figure(conn, session, project_id, "dayworks", "total", {"Certified"}));
  f.price_adjustment = KV_TRY(register_figure(conn, session, project_id, "priceadj", "adjustment", {"Certified"}));
  f.contra = KV_TRY(register_figure(conn, session, project_id, "contra", "amount", {"Agreed", "Deducted"}));
  // Reads the figures set above, so a new figure must be filled in before this call.
  f.final_account = KV_TRY(final_account_total(f));
  statement.bills = std::move(works.bills);
  return statement;
}

}  // namespace kv
