/*
 * Computes the figures of a final account and lays them out as report blocks. contract_works gives
 * unrounded sums bill by bill, register_column_sum gives one rounded figure from a register, and
 * final_account_total adds up the FinalAccountFigures a caller has filled. These three add through
 * one checked helper, so an overflow comes back as a failed Result. The layout prints the stored
 * final_account as it stands and derives only the bill differences and the bills table's total
 * row, so the total must be set beforehand.
 */
#include "domain/reports/final_account.hpp"

#include <iterator>

namespace kv {

namespace {

using K = ReportColKind;

const ReportColumnSpec kFinalAccountBillColumns{
    {"Bill", K::Text}, {"Original contract", K::Money}, {"Final account", K::Money}, {"Difference", K::Money}};
const ReportColumnSpec kSummaryColumns{{"Line", K::Text}, {"Amount", K::Money}};

Result<Decimal> add(const Decimal& a, const Decimal& b) {
  if (auto sum = a.checked_add(b)) return *sum;
  return fail(CommandError::invalid(kFinalAccountTooLarge));
}

}  // namespace

Result<ContractWorks> contract_works(const boq::BoqView& view, const CertifiedMap& certified,
                                     const std::unordered_set<std::int32_t>& ps_items) {
  // Items grouped by bill once, in view order.
  std::unordered_map<std::int32_t, std::vector<const boq::ItemRow*>> by_bill;
  for (const boq::ItemRow& item : view.items) {
    if (item.is_summary || item.variation_id || ps_items.contains(item.id)) continue;
    // The pointers refer into view.items, which stays unchanged during the call. An item whose
    // bill_id matches no listed bill is grouped here but never summed.
    by_bill[item.bill_id].push_back(&item);
  }
  ContractWorks works;
  for (const boq::BillRow& bill : view.bills) {
    if (bill.kind == "vo") continue;
    FinalAccountBill row{bill.no + " " + bill.name, Decimal(), Decimal()};
    // A bill without counted items still gets its row, with both sums left at zero.
    if (auto it = by_bill.find(bill.id); it != by_bill.end()) {
      for (const boq::ItemRow* item : it->second) {
        // The original is added before the certificate is looked up, so an uncertified item of 500
        // gives 500 original and 0 final.
        row.original = KV_TRY(add(row.original, item->amount));
        auto cert = certified.find(item->id);
        if (cert == certified.end()) continue;
        const Decimal& value = cert->second.value;
        // Only the "lumpsum" basis is capped: amount 1000 with 1200 certified counts 1000, with
        // 800 certified counts 800. On another basis the 1200 counts in full.
        const bool capped = cert->second.basis == "lumpsum" && item->amount < value;
        row.final = KV_TRY(add(row.final, capped ? item->amount : value));
      }
    }
    works.original = KV_TRY(add(works.original, row.original));
    works.final = KV_TRY(add(works.final, row.final));
    works.bills.push_back(std::move(row));
  }
  return works;
}

Result<Decimal> register_column_sum(const RegisterView& view, std::string_view column,
                                    std::initializer_list<std::string_view> statuses) {
  Decimal sum;
  for (const RegisterRowView& row : view.rows) {
    bool counted = false;
    // A flag rather than a sum per match, so a status listed twice still counts its row once. An
    // empty list gives 0.
    for (std::string_view status : statuses) counted = counted || row.status == status;
    if (!counted) continue;
    auto value = row.values.find(column);
    if (value == row.values.end()) continue;
    sum = KV_TRY(add(sum, parse_decimal_or_zero(value->second)));
  }
  return round2(sum);
}

Result<Decimal> final_account_total(const FinalAccountFigures& f) {
  Decimal total = f.original;
  // Contra is left out of this list because it is subtracted below: original 1000, variations 50
  // and contra 30 give 1020.
  for (const Decimal* part : {&f.remeasurement, &f.variations, &f.ps_adjustment, &f.claims, &f.dayworks,
                              &f.price_adjustment}) {
    total = KV_TRY(add(total, *part));
  }
  total = KV_TRY(add(total, -f.contra));
  return round2(total);
}

void layout_final_account(ReportDoc& doc, const FinalAccountStatement& statement) {
  const FinalAccountFigures& f = statement.figures;
  std::vector<ReportRow> lines{
      {"Original contract", decimal_text_2dp(f.original)},
      {"Remeasurement", decimal_text_2dp(f.remeasurement)},
      {"Approved variations", decimal_text_2dp(f.variations)},
      {"Provisional sum adjustment", decimal_text_2dp(f.ps_adjustment)},
      {"Claims agreed", decimal_text_2dp(f.claims)},
      {"Dayworks certified", decimal_text_2dp(f.dayworks)},
      {"Price adjustment", decimal_text_2dp(f.price_adjustment)},
      {"Contra-charges", decimal_text_2dp(-f.contra)},
  };
  ReportTable summary = make_table(kSummaryColumns, std::move(lines));
  summary.total = ReportRow{"Final account", decimal_text_2dp(f.final_account)};

  std::vector<ReportRow> rows;
  rows.reserve(statement.bills.size());
  for (const FinalAccountBill& bill : statement.bills) {
    // The bill's figures are within the range the totals were summed in.
    const Decimal difference = bill.final.checked_sub(bill.original).value_or(Decimal());
    rows.push_back({bill.label, decimal_text_2dp(bill.original), decimal_text_2dp(bill.final),
                    decimal_text_2dp(difference)});
  }
  std::vector<ReportBlock> front;
  front.push_back(ReportHeading{"Statement"});
  front.push_back(std::move(summary));
  front.push_back(ReportHeading{"Contract works"});
  // The total row adds the two-decimal texts just written, not the unrounded sums, so two bills of
  // 10.004 show 10.00 each and total 20.00.
  front.push_back(make_table_with_total(kFinalAccountBillColumns, std::move(rows)));
  // One insert of the whole range keeps the four blocks in order ahead of the existing ones.
  doc.blocks.insert(doc.blocks.begin(), std::make_move_iterator(front.begin()), std::make_move_iterator(front.end()));
}

}  // namespace kv
