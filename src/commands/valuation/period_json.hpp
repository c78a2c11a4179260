#pragma once
// The valuation records on the command interface, each described once
// (repo/record.hpp): camelCase keys in field order, absent values as null.
#include <cstdint>
#include <string>
#include <vector>

#include "base/command.hpp"
#include "base/json.hpp"
#include "repo/valuation/payments.hpp"
#include "repo/valuation/period_detail.hpp"
#include "repo/valuation/period_edits.hpp"
#include "repo/valuation/periods_view.hpp"
#include "repo/record.hpp"
#include "repo/valuation/hist_json.hpp"
#include "commands/projects/project_json.hpp"

namespace kv {

template <>
struct Describe<PeriodSummary> {
  static constexpr std::string_view path = "repo::periods::PeriodSummary";
  static constexpr auto fields = std::tuple{
      Field{"id", &PeriodSummary::id},
      Field{"no", &PeriodSummary::no},
      Field{"cutoff", &PeriodSummary::cutoff},
      Field{"status", &PeriodSummary::status},
      Field{"histOnly", &PeriodSummary::hist_only},
      Field{"ipcRef", &PeriodSummary::ipc_ref},
      Field{"ipaDue", &PeriodSummary::ipa_due},
      Field{"submittedAt", &PeriodSummary::submitted_at},
      Field{"ipcDue", &PeriodSummary::ipc_due},
      Field{"certifiedAt", &PeriodSummary::certified_at},
      Field{"payDue", &PeriodSummary::pay_due},
      Field{"paidAt", &PeriodSummary::paid_at},
      Field{"applied", &PeriodSummary::applied, {.doc = " J on the applied basis (amount applied for)."}},
      Field{"certified", &PeriodSummary::certified, {.doc = " J on the certified basis (amount due), only once submitted."}},
      Field{"grossApplied", &PeriodSummary::gross_applied},
      Field{"grossCertified", &PeriodSummary::gross_certified},
      Field{"paid", &PeriodSummary::paid},
      Field{"outstanding", &PeriodSummary::outstanding},
      Field{"overdue", &PeriodSummary::overdue, {.doc = " \"ipa\" | \"ipc\" | \"payment\" — what is overdue today."}},
      Field{"daysToPay", &PeriodSummary::days_to_pay}};
};
template <>
struct Describe<PeriodsView> {
  static constexpr std::string_view path = "repo::periods::PeriodsView";
  static constexpr auto fields =
      std::tuple{Field{"projectId", &PeriodsView::project_id},
                 Field{"version", &PeriodsView::version},
                 Field{"currency", &PeriodsView::currency},
                 Field{"terms", &PeriodsView::terms},
                 Field{"originalSum", &PeriodsView::original_sum},
                 Field{"periods", &PeriodsView::periods},
                 Field{"nextCutoff", &PeriodsView::next_cutoff, {.doc = " The cut-off the next application would get."}}};
};
template <>
struct Describe<Lines> {
  static constexpr std::string_view path = "domain::valuation::Lines";
  static constexpr auto fields =
      std::tuple{Field{"a", &Lines::a}, Field{"b", &Lines::b},   Field{"c", &Lines::c}, Field{"d", &Lines::d},
                 Field{"e", &Lines::e}, Field{"f", &Lines::f},   Field{"g", &Lines::g}, Field{"hc", &Lines::hc},
                 Field{"h", &Lines::h}, Field{"i", &Lines::i},   Field{"j", &Lines::j}, Field{"k", &Lines::k}};
};
template <>
struct Describe<PeriodItem> {
  static constexpr std::string_view path = "repo::periods::PeriodItem";
  static constexpr auto fields = std::tuple{
      Field{"itemId", &PeriodItem::item_id},
      Field{"billId", &PeriodItem::bill_id},
      Field{"parentId", &PeriodItem::parent_id},
      Field{"ref", &PeriodItem::reference},
      Field{"description", &PeriodItem::description},
      Field{"unit", &PeriodItem::unit},
      Field{"isSummary", &PeriodItem::is_summary},
      Field{"isVo", &PeriodItem::is_vo},
      Field{"isSum", &PeriodItem::is_sum},
      Field{"basis", &PeriodItem::basis},
      Field{"boqQty", &PeriodItem::boq_qty},
      Field{"rate", &PeriodItem::rate},
      Field{"boqAmount", &PeriodItem::boq_amount},
      Field{"prevSub", &PeriodItem::prev_sub},
      Field{"sub", &PeriodItem::sub},
      Field{"subValue", &PeriodItem::sub_value},
      Field{"prevAppr", &PeriodItem::prev_appr},
      Field{"appr", &PeriodItem::appr},
      Field{"apprValue", &PeriodItem::appr_value},
      Field{"subPct", &PeriodItem::sub_pct, {.doc = " % complete (applied / certified), for lump-sum items."}},
      Field{"apprPct", &PeriodItem::appr_pct},
      Field{"flag", &PeriodItem::flag}};
};
template <>
struct Describe<PeriodBill> {
  static constexpr std::string_view path = "repo::periods::PeriodBill";
  static constexpr auto fields =
      std::tuple{Field{"billId", &PeriodBill::bill_id}, Field{"no", &PeriodBill::no},
                 Field{"name", &PeriodBill::name},      Field{"boq", &PeriodBill::boq},
                 Field{"applied", &PeriodBill::applied}, Field{"certified", &PeriodBill::certified}};
};
template <>
struct Describe<PeriodDetail> {
  static constexpr std::string_view path = "repo::periods::PeriodDetail";
  static constexpr auto fields = std::tuple{Field{"version", &PeriodDetail::version},
                                            Field{"summary", &PeriodDetail::summary},
                                            Field{"previousId", &PeriodDetail::previous_id},
                                            Field{"items", &PeriodDetail::items},
                                            Field{"applied", &PeriodDetail::applied},
                                            Field{"certified", &PeriodDetail::certified},
                                            Field{"mos", &PeriodDetail::mos},
                                            Field{"mosAppr", &PeriodDetail::mos_appr},
                                            Field{"ded", &PeriodDetail::ded},
                                            Field{"notes", &PeriodDetail::notes},
                                            Field{"hist", &PeriodDetail::hist},
                                            Field{"originalSum", &PeriodDetail::original_sum},
                                            Field{"terms", &PeriodDetail::terms},
                                            Field{"bills", &PeriodDetail::bills}};
};

// The same as the reply of get_period: its items as one ready part.
Json period_detail_reply(const PeriodDetail& detail);

// The text of a detail's items written as they come, so that no list of them
// is held meanwhile: reply() answers what period_detail_reply answers for the
// detail with these items.
class PeriodItemsText final : public PeriodItemSink {
 public:
  void expect(std::size_t count) override;
  void add(const PeriodItem& item) override;
  // Once, after the last item.
  Json reply(const PeriodDetail& detail);

 private:
  std::vector<std::uint8_t> bytes_;
  std::string one_;
  std::size_t count_ = 0;
};

}  // namespace kv
