// The comparisons of a project built from documents: contract dates, the
// contract price, schedule dates, bills matched to WBS branches by name, and
// the bill totals against the document.
#include <gtest/gtest.h>

#include "domain/ai/docs_reconcile.hpp"

namespace kv::docs {
namespace {

// Checks the reconciliation functions as plain computations: literal dates, prices and bill names
// go in, and whole results, finding texts included, are compared, with no database behind them.
// Two tests run tables of rows, so a further boundary is one more row and a failure prints that
// row's inputs. The helper here turns a literal into a Decimal and dereferences the parse result
// unchecked, so it may only be given text that parses.
Decimal dec(std::string_view text) { return *parse_decimal(text); }

TEST(DocsReconcile, CompletionIsCommencementPlusDaysInsideTheCalendar) {
  struct Row {
    std::string commencement, days;
    std::optional<std::string> completion;
  };
  // The days are added to the commencement, which is not itself counted: 365 days from 2025-03-01
  // reach 2026-03-01, and the other 175 of the 540 reach 2026-08-23. An unusable day count falls
  // back to 0 days, but a commencement that is not zero-padded YYYY-MM-DD gives no date at all.
  const std::vector<Row> rows = {
      {"2025-03-01", "540", "2026-08-23"},
      {"2024-02-28", "1", "2024-02-29"},
      {"2025-03-01", "abc", "2025-03-01"},  // not a whole number: 0 days
      {"2025-03-01", "-5", "2025-03-01"},
      {"9999-12-30", "1", "9999-12-31"},
      {"9999-12-30", "2", std::nullopt},  // leaves the calendar
      {"2025-03-01", "9223372036854775807", std::nullopt},
      {"03/31/2025", "10", std::nullopt},
      {"2025-3-1", "10", std::nullopt},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(completion_day(r.commencement, r.days), r.completion) << r.commencement << " + " << r.days;
  }
}

TEST(DocsReconcile, ContractPriceCountsOnlyAboveOneUnit) {
  struct Row {
    std::string price, boq;
    std::optional<std::string> text;
  };
  // The difference is price minus BOQ total, and it must exceed 1.00 in either direction: 5,000.00
  // against 4,999.00 is exactly 1.00 and passes. In the last row the price is printed in full as
  // 1,000.005 while the difference is rounded to 1,000.01.
  const std::vector<Row> rows = {
      {"5000.00", "4999.50", std::nullopt},
      {"5000.00", "4999.00", std::nullopt},
      {"5000.00", "4998.00", "The contract price 5,000.00 (page 2) differs from the BOQ total 4,998.00 by 2.00."},
      {"5000.00", "5002.00", "The contract price 5,000.00 (page 2) differs from the BOQ total 5,002.00 by -2.00."},
      {"5000.00", "0", "The contract price 5,000.00 (page 2) differs from the BOQ total 0.00 by 5,000.00."},
      {"612345.67", "590420", "The contract price 612,345.67 (page 2) differs from the BOQ total 590,420.00 by 21,925.67."},
      {"1000.005", "0", "The contract price 1,000.005 (page 2) differs from the BOQ total 0.00 by 1,000.01."},
  };
  for (const Row& r : rows) {
    const auto finding = contract_price_finding(r.price, 2, dec(r.boq));
    EXPECT_EQ(finding ? std::optional(finding->text) : std::nullopt, r.text) << r.price << " vs " << r.boq;
    if (finding) EXPECT_EQ(finding->severity, "bad");
  }
}

TEST(DocsReconcile, ScheduleDatesAgainstTheContract) {
  using O = std::optional<std::string>;
  // Dates equal to the contract's raise nothing, and neither does a missing contract date.
  EXPECT_TRUE(schedule_date_findings(O("2025-03-01"), O("2026-08-23"), O("2025-03-01"), O("2026-08-23")).empty());
  EXPECT_TRUE(schedule_date_findings(O("2025-01-01"), O("2027-01-01"), std::nullopt, std::nullopt).empty());
  // Both ends miss by one day, so both findings appear, the start first. An early start only
  // warns, while a late finish is bad.
  const auto both = schedule_date_findings(O("2025-02-28"), O("2026-08-24"), O("2025-03-01"), O("2026-08-23"));
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].severity, "warn");
  EXPECT_EQ(both[0].text, "The schedule starts on 2025-02-28 before the commencement date 2025-03-01.");
  EXPECT_EQ(both[1].severity, "bad");
  EXPECT_EQ(both[1].text, "The schedule finishes on 2026-08-24, after the contract completion date 2026-08-23.");
}

TEST(DocsReconcile, BillsMatchTheirBestWbsBranchFromScore20) {
  const std::vector<std::string> bills = {
      "Substructure",     // 1 of 5 words: 20
      "alpha beta gamma",  // 3 of 16 words: 19
      "Roof works",       // equal best scores: the later branch
      "Landscaping",
  };
  const std::vector<std::string> wbs = {
      "Substructure concrete steel formwork blinding",
      "alpha beta gamma d1 d2 d3 d4 d5 d6 d7 d8 d9 e1 e2 e3 e4",
      "Roof works",
      "works roof",
      "External",
  };
  // Each entry is an index into the branches. The second bill scores 3 ÷ 16 = 18.75, rounded to 19
  // and so one short of a match.
  const std::vector<std::optional<std::size_t>> want = {0, std::nullopt, 3, std::nullopt};
  EXPECT_EQ(match_bills_to_wbs(bills, wbs), want);
}

TEST(DocsReconcile, RowsByBillAndTheirTotalFindingsInBillOrder) {
  const std::vector<ReconBill> bills = {
      {1, "1", "General", dec("1000.00")},
      {2, "2", "Works", dec("1000.00")},
      {3, "3", "Roof", dec("250")},
      {4, "4", "Extra", dec("10")},
  };
  const std::vector<boq::ImportBill> printed = {
      {.no = "1", .stated = "1001.00"}, {.no = "2", .stated = "1001.01"}, {.no = "3", .stated = "0.00"}};
  // Only bill 2 has a mapped sum, so the other rows keep an empty summary instead of 0.00.
  const std::vector<std::pair<std::int32_t, std::string>> mapped = {{2, "800.00"}};
  const auto rows = reconciliation_rows(bills, mapped, &printed);
  // A stated total of 0.00 counts as no figure, so bill 3 ends up like bill 4, which is not in the
  // printed list.
  const std::vector<ReconciliationRow> want = {
      {"1 General", "1000.00", std::nullopt, "1001.00"},
      {"2 Works", "1000.00", "800.00", "1001.01"},
      {"3 Roof", "250.00", std::nullopt, std::nullopt},
      {"4 Extra", "10.00", std::nullopt, std::nullopt},
  };
  EXPECT_EQ(rows, want);
  // Bill 1 is off by exactly 1.00 and is not reported; bill 2 is off by 1.01 and is.
  const auto findings = bill_total_findings(rows);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].area, "2 Works");
  EXPECT_EQ(findings[0].text, "The bill total 1000.00 differs from the amounts in the document (1001.01).");
  EXPECT_EQ(reconciliation_rows(bills, std::nullopt, nullptr)[1].summary, std::nullopt);
}

}  // namespace
}  // namespace kv::docs
