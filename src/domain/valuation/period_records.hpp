/*
 * Plain value records, each paired with a Describe specialization that ties a described name to
 * every member. PeriodSummary is the shared piece: PeriodsView lists them, while PeriodDetail
 * holds one beside its items, bills and both sets of certificate lines. Money, quantities and
 * dates travel as text, so nothing here calculates. Optional members keep "no value" apart from
 * zero or empty text, and a reader has to test them first.
 */
#pragma once
// The records of a project's applications as the views give them: each
// application's summary with its payment cycle, the periods view, one
// application in full (its items, certificate lines and bill totals), and a
// payment received.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal.hpp"
#include "base/describe.hpp"
#include "domain/valuation/certificate.hpp"
#include "domain/valuation/terms.hpp"

namespace kv {

// Figures on the applied basis are plain texts, while their certified counterparts are optional;
// an absent one must not be shown as zero.
struct PeriodSummary {
  std::int32_t id = 0;
  std::int32_t no = 0;
  std::string cutoff;
  std::string status;
  bool hist_only = false;
  std::string ipc_ref;
  std::string ipa_due;
  // From here to paid_at a date may be absent, whereas cutoff and ipa_due are plain texts that
  // need no such test.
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
  // None differs from 0, which is a real count of days.
  std::optional<std::int32_t> days_to_pay;
};

// PeriodDetail has its own terms and original_sum. Do not assume the two views agree, since an
// issued certificate can keep the percentages, day counts and contract sum it was issued with.
struct PeriodsView {
  std::int32_t project_id = 0;
  std::int32_t version = 0;
  std::string currency;
  Terms terms;
  std::string original_sum;
  std::vector<PeriodSummary> periods;
  std::string next_cutoff;
};

// Members with sub in their name are on the applied basis and those with appr on the certified
// one, matching Which::Sub and Which::Appr.
struct PeriodItem {
  std::int32_t item_id = 0;
  std::int32_t bill_id = 0;
  // None, rather than an id of 0, stands for an item without a parent.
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
  // Carried beside the quantity because it cannot always be worked out again: a sum valued at an
  // amount takes that kept amount as its value, not sub times rate. The same holds for appr_value.
  std::string sub_value;
  std::string prev_appr;
  std::string appr;
  std::string appr_value;
  std::optional<std::string> sub_pct;   // lump-sum items only
  // Under the same limit as sub_pct: for lump-sum items.
  std::optional<std::string> appr_pct;
  std::optional<std::string> flag;
};

// The rows of all bills need not add up to the certificate's total. With 100.00 certified and rows
// summing to 99.99, outside_bills gives 0.01, which belongs in a row of its own beneath them.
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
  // Optional because the first application has none before it.
  std::optional<std::int32_t> previous_id;
  std::vector<PeriodItem> items;
  // Here applied and certified are full sets of lettered lines, unlike the single money texts of
  // the same names in PeriodSummary and PeriodBill.
  Lines applied;
  Lines certified;
  std::string mos;
  std::optional<std::string> mos_appr;
  // None and a zero text say different things: deductions are carried forward from the nearest
  // application that decides them, so a zero is a decision and none is not.
  std::optional<std::string> ded;
  std::string notes;
  // Present for an application with stored totals; its texts stay as they were entered.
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

// The quoted name is what the description exposes and the pointer is the member behind it.
// Renaming a member leaves the quoted name alone, while changing the quoted name changes the
// description for whoever reads it.
template <>
struct Describe<PeriodSummary> {
  // A text of its own, not derived from the C++ namespace, which is kv; moving the struct does not
  // change it.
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
  // Periods holds PeriodSummary records, whose specialization stands above. Keep that order,
  // because a specialization has to be declared before the first use that would instantiate it.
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
struct Describe<PeriodItem> {
  static constexpr std::string_view path = "repo::periods::PeriodItem";
  // The member reference is described as ref here but as reference in Payment, so the two names
  // are not interchangeable.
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

template <>
struct Describe<Payment> {
  static constexpr std::string_view path = "repo::periods::Payment";
  // The empty braces fill the options' place so that the converter can follow. It turns a column
  // of cents into the money text the member holds: 150 becomes 1.50.
  static constexpr auto fields =
      std::tuple{Field{"id", &Payment::id}, Field{"periodId", &Payment::period_id}, Field{"date", &Payment::date},
                 Field{"amount", &Payment::amount, {}, FromColumn<money_text_from_c>{}},
                 Field{"reference", &Payment::reference}};
};

}  // namespace kv
