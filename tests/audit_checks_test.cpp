// The eighteen checks of the commercial audit on plain records, and the
// totals of a run.
#include <gtest/gtest.h>

#include "domain/audit/checks.hpp"
#include "domain/audit/totals.hpp"

namespace kv::audit {
namespace {

// Figures are written as text so that values such as 12.345 reach the checks as exact decimals,
// not as rounded binary fractions.
Decimal d(const char* text) { return parse_decimal_or_zero(text); }

// One line per finding: "family severity item amount [info] | text".
std::string lines(const std::vector<AuditFinding>& findings, std::string_view family = {}) {
  std::string out;
  for (const AuditFinding& f : findings) {
    if (!family.empty() && f.audit != family) continue;
    out += f.audit + " " + f.severity + " " + (f.item_id ? std::to_string(*f.item_id) : "-") + " " +
           f.amount_at_risk + (f.info_only ? " info" : "") + " | " + f.text + "\n";
  }
  return out;
}

AuditRegisterRow row(std::string ref, std::string status, RegisterValues values) {
  return {std::move(ref), std::move(status), std::move(values)};
}

// Builds one set of records that triggers the revenue and final account checks, next to neighbours
// that must stay silent, then changes it step by step for the check that needs a submitted
// application.
TEST(AuditChecksTest, RevenueAndTheFinalAccount) {
  AuditInputs in;
  in.boq_rate = {{1, d("12.345")}, {2, d("10")}};
  // from_s takes ten-thousandths, so 1'200'000 is 120. Item 1 exceeds the applied 100 by 20, and
  // 20 × 12.345 is 246.90. Item 2 equals its applied quantity and is silent. Item 3 exceeds it too
  // but has no rate, so its finding carries 0.00.
  in.measured = {{1, Decimal::from_s(1'200'000)}, {2, d("5")}, {3, d("4")}};
  // The figure certified to date, 400.50, comes from application 2, while measurements are
  // compared with the latest one, 3.
  in.applications = {{2, "certified", false, std::string("400.5")}, {3, "draft", false, std::nullopt}};
  // After the item and its flag come the applied quantity and value, then the certified ones. Item
  // 3 is certified at 0 already, but that raises nothing while the application is a draft.
  in.latest_items = {{1, false, "100.0000", "1234.50", "100", "1234.50"},
                     {2, false, "5", "50", "5", "50"},
                     {3, false, "1", "10", "0", "0"},
                     {4, true, "0", "0", "0", "0"}};
  in.unintegrated_variations = {{"VO-02", "Extra ramp"}};
  // An IPC made of blanks counts as none, so DW-001 is reported with its 300. DW-002 is rejected,
  // DW-003 is in an IPC and DW-004 is not signed, so none of them is.
  in.dayworks = {row("DW-001", "Signed", {{"signed", "Yes"}, {"in_ipc", "  "}, {"total", "300"}}),
                 row("DW-002", "Rejected", {{"signed", "Yes"}, {"total", "200"}}),
                 row("DW-003", "Certified", {{"signed", "Yes"}, {"in_ipc", "IPC 2"}, {"total", "100"}}), row("DW-004", "Signed", {})};
  in.final_account_statement = d("1000");
  // The last figures add up to -2,500, reported as one reduction for both kinds of sum.
  in.sums = {{"3.1", "ps", 9, "0", "0", "0", "-2000"}, {"3.2", "pc", 9, "0", "0", "0", "-500"}};
  // The claimed amount is read with its thousands separator. An agreed claim and one with an empty
  // amount give no finding, whereas a disputed contra-charge is reported even without an amount.
  in.claims = {row("CL-001", "Submitted", {{"claimed", "1,200"}, {"event", "Flood"}}),
               row("CL-002", "Agreed", {{"claimed", "900"}}), row("CL-003", "Open", {{"claimed", ""}})};
  in.contra = {row("CC-001", "Disputed", {}), row("CC-002", "Agreed", {{"amount", "50"}})};
  const std::vector<AuditFinding> f = audit_findings(in);
  EXPECT_EQ(lines(f, "revenue"),
            "revenue high 1 246.90 | Approved measurement 120 exceeds the 100 applied in IPA 3.\n"
            "revenue high 3 0.00 | Approved measurement 4 exceeds the 1 applied in IPA 3.\n"
            "revenue high - 0.00 | Approved variation VO-02 (Extra ramp) is not in the BOQ, so it cannot be claimed.\n"
            "revenue high - 300.00 | Daywork sheet DW-001 is signed but not included in an IPC.\n");
  EXPECT_EQ(lines(f, "final_account"),
            "final_account info - 0.00 info | Final account statement 1,000.00 against certified to date 400.50: "
            "599.50 remains to be certified.\n"
            "final_account info - 0.00 info | Provisional and prime cost sums reduce the final account by 2,500.00.\n"
            "final_account medium - 1200.00 | Claim CL-001 (Flood) of 1,200.00 is not agreed yet.\n"
            "final_account medium - 0.00 | Contra-charge CC-001 is disputed.\n");
  // Also shows that the revenue findings come first in the result.
  EXPECT_EQ(f[0].fix, "Update the draft application from PMS & IR, or claim the measured quantity.");

  // Revenue 2 runs on a submitted application that is not a past certificate.
  in.applications.back().status = "submitted";
  in.final_account_statement = Decimal();
  in.sums.clear();
  // The amount at risk is the difference of the values, 1234.50 - 1111.05 = 123.45, not a quantity
  // times a rate.
  in.latest_items[0].appr = "90";
  in.latest_items[0].appr_value = "1111.05";
  in.latest_items[1].appr = "4";  // below, but its value equals the applied one
  std::string revenue = lines(audit_findings(in), "revenue");
  EXPECT_NE(revenue.find("revenue medium 1 123.45 | Certified below applied in IPC 3 (90 of 100.0000).\n"), std::string::npos)
      << revenue;
  EXPECT_NE(revenue.find("revenue medium 3 10.00 | Certified below applied in IPC 3 (0 of 1).\n"), std::string::npos);
  EXPECT_EQ(revenue.find("IPC 3 (4 of 5)"), std::string::npos);
  // The flag alone silences the check; the status is still submitted.
  in.applications.back().hist_only = true;
  EXPECT_EQ(lines(audit_findings(in), "revenue").find("Certified below"), std::string::npos);
  // A statement of zero is still compared, giving 0 - 400.50 = -400.50.
  EXPECT_NE(lines(audit_findings(in), "final_account")
                .find("Final account statement 0.00 against certified to date 400.50: -400.50 remains"),
            std::string::npos);
}

TEST(AuditChecksTest, FiguresInTheTextsAreGroupedInThousands) {
  AuditInputs in;
  in.boq_rate = {{1, d("1500")}};
  in.boq_qty = {{1, d("5000")}};
  in.measured = {{1, d("2500")}};
  // The first line covers 3,000 of the item's 5,000, so its share of the measured 2,500 is 1,500.
  // The second has no BOQ item and is held against its own quantity of 1,200. Fractions stay as
  // they are: 1,250.5 is not padded to two places.
  in.subcontracts = {{"SC-02",
                      "1",
                      {{1, "3000", "1.1", "3000", "1767.51", "2600", false},
                       {std::nullopt, "1200", "1.2", "1200", "8", "1250.5", true}}}};
  const std::string texts = lines(audit_findings(in), "subcontract");
  for (const char* text : {"SC-02 certificate 1: 2,600 certified, more than its share 1,500 of the main-contract measurement.",
                           "SC-02: the subcontract rate 1,767.51 is above the main-contract rate 1,500 for 1.1.",
                           "SC-02 certificate 1: 1,250.5 certified against a subcontract quantity of 1,200."}) {
    EXPECT_NE(texts.find(text), std::string::npos) << text << "\n" << texts;
  }
}

TEST(AuditChecksTest, SubcontractsSumsAndDayworks) {
  AuditInputs in;
  in.boq_rate = {{1, d("10")}, {2, d("10")}};
  // Item 1 has 50 of 100 subcontracted, so its share of the measured 80 is 40. Item 2 has a BOQ
  // quantity of 0, which cannot be divided by; the whole measured 30 is its share.
  in.boq_qty = {{1, d("100")}, {2, d("0")}};
  in.measured = {{1, d("80")}, {2, d("30")}};
  // The excess is priced at the subcontract rate: (45 - 40) × 10 = 50 and (35 - 30) × 12 = 60. The
  // higher rate on item 2 costs (12 - 10) × 35 = 70. The line without a BOQ item is 2 over its own
  // quantity, at 8 each 16.
  in.subcontracts = {{"SC-01",
                      "2",
                      {{1, "50", "1.1", "50.0000", "10", "45", false},
                       {2, "40", "1.2", "40", "12", "35", false},
                       {std::nullopt, "10", "1.3", "10", "8", "12", true}}}};
  // For 3.1 the allowance is 1000, instructed 1500 and certified 1600; each step over the one
  // before is a finding of its own. Nothing is instructed for 3.2, and neither its spend nor its
  // quotation is reported.
  in.sums = {{"3.1", "ps", 7, "1000", "1500", "1600", "0"}, {"3.2", "pc", 8, "1000", "0", "0", "0"}};
  in.spend = {{7, d("2000")}, {8, d("500")}};
  in.lowest_quote = {{7, d("1800")}, {8, d("9000")}};
  // Work is compared without outer blanks or case, so DW-002 and DW-003 repeat DW-001, which
  // itself is not marked. A rejected sheet is still reported as a repeat. DW-004 and DW-005
  // describe no work and do not match each other.
  in.dayworks = {row("DW-001", "Submitted", {{"date", "2026-03-01"}, {"work", "Pump hire"}, {"total", "100"}}),
                 row("DW-002", "Rejected", {{"date", "2026-03-01"}, {"work", "  PUMP hire "}, {"total", "100"}}),
                 row("DW-003", "Certified", {{"date", "2026-03-01"}, {"work", "pump HIRE"}, {"total", "100"}}),
                 row("DW-004", "Draft", {{"date", "2026-03-01"}, {"work", ""}, {"total", "100"}}),
                 row("DW-005", "Draft", {{"date", "2026-03-01"}, {"work", " "}, {"total", "100"}})};
  const std::vector<AuditFinding> f = audit_findings(in);
  EXPECT_EQ(lines(f, "subcontract"),
            "subcontract high 1 50.00 | SC-01 certificate 2: 45 certified, more than its share 40 of the "
            "main-contract measurement.\n"
            "subcontract high 2 60.00 | SC-01 certificate 2: 35 certified, more than its share 30 of the "
            "main-contract measurement.\n"
            "subcontract medium 2 70.00 | SC-01: the subcontract rate 12 is above the main-contract rate 10 for 1.2.\n"
            "subcontract high - 16.00 | SC-01 certificate 2: 12 certified against a subcontract quantity of 10.\n");
  EXPECT_EQ(lines(f, "ps"),
            "ps medium 7 500.00 | PS 3.1: instructed 1,500.00 exceeds the allowance 1,000.00.\n"
            "ps high 7 100.00 | PS 3.1: certified 1,600.00 exceeds instructed 1,500.00.\n"
            "ps medium 7 500.00 | PS 3.1: spend 2,000.00 exceeds instructed 1,500.00.\n"
            "ps low 7 0.00 info | PS 3.1: the lowest quotation 1,800.00 is above the instructed 1,500.00.\n");
  EXPECT_EQ(lines(f, "dayworks"),
            "dayworks high - 100.00 | Daywork sheet DW-001 is submitted without the engineer's signature.\n"
            "dayworks medium - 100.00 | Daywork sheet DW-002 repeats another sheet (same date, work and total).\n"
            "dayworks high - 100.00 | Daywork sheet DW-003 is certified without the engineer's signature.\n"
            "dayworks medium - 100.00 | Daywork sheet DW-003 repeats another sheet (same date, work and total).\n"
            "dayworks low - 0.00 info | Certified daywork sheet DW-003 has no IPC recorded.\n");
}

TEST(AuditChecksTest, FindingAmountsTotalsAndTheStatementFigure) {
  AuditRun run;
  // Negative amounts are raised to zero, and 12.345 is rounded up to 12.35.
  push_finding(run.findings, "revenue", "high", 1, d("-5"), false, "a", "");
  push_finding(run.findings, "revenue", "high", 1, d("12.345"), false, "b", "");
  push_finding(run.findings, "ps", "low", std::nullopt, d("1000"), true, "c", "");
  push_finding(run.findings, "unknown", "medium", std::nullopt, d("7"), false, "d", "");
  EXPECT_EQ(run.findings[0].amount_at_risk, "0.00");
  EXPECT_EQ(run.findings[1].amount_at_risk, "12.35");
  fill_totals(run);
  // The total is 12.35 + 7.00. The information-only 1,000 is left out, while the unknown family
  // counts here although it has no line among the five.
  EXPECT_EQ(run.total_at_risk, "19.35");
  ASSERT_EQ(run.by_audit.size(), 5u);
  EXPECT_EQ(run.by_audit[0].findings, 2);
  EXPECT_EQ(run.by_audit[0].amount, "12.35");
  EXPECT_EQ(run.by_audit[3].label, "PS / PC reconciliation");
  // An information-only finding is counted in its family but adds no amount.
  EXPECT_EQ(run.by_audit[3].findings, 1);
  EXPECT_EQ(run.by_audit[3].amount, "0.00");

  ReportDoc doc;
  doc.blocks.push_back(ReportText{"x"});
  ReportTable one_cell;
  one_cell.total = ReportRow{"Total"};
  doc.blocks.push_back(one_cell);
  // Neither a text block nor a table whose total has a single cell yields a figure, and the result
  // is then zero.
  EXPECT_EQ(final_account_statement(doc), Decimal());
  ReportTable statement;
  // The figure is the second cell of the total row, not the last one.
  statement.total = ReportRow{"Final account", "1234.56", "9"};
  doc.blocks.push_back(statement);
  EXPECT_EQ(final_account_statement(doc), d("1234.56"));
  // Halves round away from zero, so -.505 becomes -.51, and the sign stays before the grouped
  // digits.
  EXPECT_EQ(money_words(d("-1234567.505")), "-1,234,567.51");
}

}  // namespace
}  // namespace kv::audit
