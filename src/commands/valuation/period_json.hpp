#pragma once
// The valuation records on the command interface, each described once
// beside its struct: camelCase keys in field order, absent values as null.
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
