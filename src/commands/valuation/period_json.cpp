#include "commands/valuation/period_json.hpp"

#include "base/ready_json.hpp"
#include "base/type_desc.hpp"

#include <cstdint>
#include <vector>

namespace kv {

namespace {

const TypeRegistration kPeriodSummaryType{described_type<PeriodSummary>()};
const TypeRegistration kPeriodsViewType{described_type<PeriodsView>()};
const TypeRegistration kLinesType{described_type<Lines>()};
const TypeRegistration kPeriodItemType{described_type<PeriodItem>()};
const TypeRegistration kPeriodBillType{described_type<PeriodBill>()};
const TypeRegistration kHistType{described_type<Hist>()};
const TypeRegistration kPeriodDetailType{described_type<PeriodDetail>()};
const TypeRegistration kPaymentType{described_type<Payment>()};
const TypeRegistration kWhichType{documented_enum_type("domain::valuation::Which",
                                                     {{"sub", {}, {}, " Applied (IPA, the contractor's claim)."},
                                                      {"appr", {}, {}, " Certified (IPC)."}})};
const TypeRegistration kQtyEditType{described_type<QtyEdit>()};
const TypeRegistration kPeriodValuesType{described_type<PeriodValues>()};

}  // namespace

Json period_detail_reply(const PeriodDetail& d) {
  PeriodItemsText items;
  items.expect(d.items.size());
  for (const PeriodItem& item : d.items) items.add(item);
  return items.reply(d);
}

void PeriodItemsText::expect(std::size_t count) {
  // Room beyond the texts of nearly every item: pages are taken only as they are written.
  static const std::size_t empty = [] {
    std::string text;
    put_record_text(text, PeriodItem{});
    return text.size();
  }();
  bytes_.reserve(2 + count * (empty + 512));
}

void PeriodItemsText::add(const PeriodItem& item) {
  // Each item is written in one small buffer, then appended to the bytes moved in whole into the reply.
  bytes_.push_back(count_++ ? ',' : '[');
  one_.clear();
  put_record_text(one_, item);
  const auto* text = reinterpret_cast<const std::uint8_t*>(one_.data());
  bytes_.insert(bytes_.end(), text, text + one_.size());
}

Json PeriodItemsText::reply(const PeriodDetail& d) {
  if (count_ == 0) bytes_.push_back('[');
  bytes_.push_back(']');
  // The items go in as one ready part: they are the bulk of the reply.
  return record_json_with(d, "items", ready_json(std::move(bytes_)));
}

}  // namespace kv
