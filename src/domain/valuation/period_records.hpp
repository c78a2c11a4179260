#pragma once
// The records of a project's applications as the views give them: each
// application's summary with its payment cycle, the periods view, one
// application in full (its items, certificate lines and bill totals), and a
// payment received.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/valuation/certificate.hpp"
#include "domain/valuation/terms.hpp"

namespace kv {

struct PeriodSummary {
  std::int32_t id = 0;
  std::int32_t no = 0;
  std::string cutoff;
  std::string status;
  bool hist_only = false;
  std::string ipc_ref;
  std::string ipa_due;
  std::optional<std::string> submitted_at;
  std::optional<std::string> ipc_due;
  std::optional<std::string> certified_at;
  std::optional<std::string> pay_due;
  std::optional<std::string> paid_at;
  std::string applied;                  // J, applied basis
  std::optional<std::string> certified;  // J, certified basis; none for a draft
  std::string gross_applied;
  std::optional<std::string> gross_certified;
  std::string paid;
  std::string outstanding;
  std::vector<std::string> overdue;  // empty, or one of "ipa", "ipc", "payment"
  std::optional<std::int32_t> days_to_pay;
};

struct PeriodsView {
  std::int32_t project_id = 0;
  std::int32_t version = 0;
  std::string currency;
  Terms terms;
  std::string original_sum;
  std::vector<PeriodSummary> periods;
  std::string next_cutoff;
};

struct PeriodItem {
  std::int32_t item_id = 0;
  std::int32_t bill_id = 0;
  std::optional<std::int32_t> parent_id;
  std::string reference;
  std::string description;
  std::string unit;
  bool is_summary = false;
  bool is_vo = false;
  bool is_sum = false;  // a provisional or prime cost sum, which may be valued at an amount
  std::string basis;
  std::string boq_qty;
  std::string rate;
  std::string boq_amount;
  std::string prev_sub;
  std::string sub;
  std::string sub_value;
  std::string prev_appr;
  std::string appr;
  std::string appr_value;
  std::optional<std::string> sub_pct;   // lump-sum items only
  std::optional<std::string> appr_pct;
  std::optional<std::string> flag;
};

struct PeriodBill {
  std::int32_t bill_id = 0;
  std::string no;
  std::string name;
  std::string boq;
  std::string applied;
  std::string certified;
};

struct PeriodDetail {
  std::int32_t version = 0;
  PeriodSummary summary;
  std::optional<std::int32_t> previous_id;
  std::vector<PeriodItem> items;
  Lines applied;
  Lines certified;
  std::string mos;
  std::optional<std::string> mos_appr;
  std::optional<std::string> ded;
  std::string notes;
  std::optional<Hist> hist;
  std::string original_sum;
  Terms terms;
  std::vector<PeriodBill> bills;
};

struct Payment {
  std::int32_t id = 0;
  std::int32_t period_id = 0;
  std::string date;
  std::string amount;  // money text
  std::string reference;
};

}  // namespace kv
