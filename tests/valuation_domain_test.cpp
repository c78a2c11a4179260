// The certificate arithmetic, the cut-off calendar, contract months and the
// valuation basis, as tables of cases on plain records.
#include <gtest/gtest.h>

#include "domain/valuation/basis.hpp"
#include "domain/valuation/calendar.hpp"
#include "domain/valuation/certificate.hpp"
#include "domain/valuation/time_related.hpp"

namespace kv {
namespace {


// Dereferences without a check, so it may be given readable dates only; tests of unreadable text
// call read_date() directly.
CalendarDate day(std::string_view text) { return *read_date(text); }

// The values are positional: retention, its limit, advance, recovery and VAT, each in percent.
TermsPercentages percentages(const char* ret, const char* limit, const char* adv, const char* rec, const char* vat) {
  return {d(ret), d(limit), d(adv), d(rec), d(vat)};
}

// Leaves the deductions and the approved materials unset. That differs from entering 0.00, since
// an unset value falls back to an earlier or applied one.
PeriodInput application(std::string status, QuantityMap q = {}, const char* mos = "0") {
  PeriodInput p;
  p.status = std::move(status);
  p.quantities = std::move(q);
  p.mos = d(mos);
  return p;
}

// Stored certificate figures are text. Those without a parameter are "0", and a net or VAT of
// nullopt means it was not stored and has to be worked out.
Hist hist(const char* gross, std::optional<std::string> net, std::optional<std::string> vat = std::nullopt) {
  Hist h{"0", "0", "0", "0", gross, "0", "0", "0", std::move(net), std::move(vat)};
  return h;
}

// A is 250.125 x 120.5 + 312.4 x 40 = 42636.0625, and the flagged third item goes to B as 999.95.
// With 2500 of materials D is 46136.01. Retention of 10% gives 4613.60, under its cap of 5000, and
// recovery of 15% gives 6920.40, under 15000. Less 1000 of deductions that leaves 33602.01.
TEST(CertificateLines, WorkedExampleOnOneBasis) {
  std::vector<PricedItem> items = {{d("250.125"), 1, false, false}, {d("312.4"), 2, false, false},
                                   {d("99.995"), 3, false, true}};
  PeriodInput earlier = application("certified");
  // The stored net of 20000 becomes G of the next application: 33602.01 - 20000 = 13602.01, on
  // which 15% VAT is 2040.30.
  earlier.hist = hist("0", "20000");
  PeriodInput p = application("draft", {{1, {d("120.5"), d("0")}}, {2, {d("40"), d("0")}}, {3, {d("10"), d("0")}}}, "2500");
  p.ded = d("1000.00");
  std::vector<PeriodInput> apps = {earlier, p};
  // The position is a zero-based index into apps, so 1 selects the draft and leaves the certified
  // application as its predecessor.
  LineAmounts l = certificate_lines(items, apps, 1, Which::Sub, percentages("10", "5", "15", "15", "15"), d("100000.00"));
  Lines t = lines_text(l);
  EXPECT_EQ(t.a, "42636.06");
  EXPECT_EQ(t.b, "999.95");
  EXPECT_EQ(t.c, "2500.00");
  EXPECT_EQ(t.d, "46136.01");
  EXPECT_EQ(t.e, "4613.60");
  EXPECT_EQ(t.f, "6920.40");
  EXPECT_EQ(t.k, "1000.00");
  EXPECT_EQ(t.hc, "33602.01");
  EXPECT_EQ(t.g, "20000.00");
  EXPECT_EQ(t.h, "13602.01");
  EXPECT_EQ(t.i, "2040.30");
  EXPECT_EQ(t.j, "15642.31");
}

TEST(CertificateLines, SumsRoundOnceAndCapsApply) {
  // Rounding each half-cent item by itself would give 0.02 instead of 0.01, and counting the third
  // item would add 500.
  const std::vector<PricedItem> items = {{d("0.005"), 1, false, false}, {d("0.005"), 2, false, false},
                                         {d("100"), 3, true, false}};
  struct Case {
    const char* what;
    TermsPercentages pct;
    Decimal original;
    const char* mos;
    const char* a;
    const char* e;
    const char* f;
  };
  // Both caps are percentages of the original amount. Retention of 10% on 9000.01 would be 900.00
  // but stops at 5% of 10000, or 500. Recovery of 50% on 1000.01 would be about 500 but stops at
  // 1% of 10000, or 100.
  const Case cases[] = {
      // Two half-cent items: A is the rounded sum 0.01, and the summary's quantity adds nothing.
      {"rounded once", percentages("10", "5", "0", "0", "0"), d("0"), "0", "0.01", "0.00", "0.00"},
      {"limit 0 caps retention at 0", percentages("10", "0", "0", "0", "0"), d("10000"), "1000", "0.01", "0.00", "0.00"},
      {"limit 5 caps retention", percentages("10", "5", "0", "0", "0"), d("10000"), "9000", "0.01", "500.00", "0.00"},
      {"advance caps recovery", percentages("0", "0", "1", "50", "0"), d("10000"), "1000", "0.01", "0.00", "100.00"},
      {"advance 0", percentages("0", "0", "0", "50", "0"), d("10000"), "1000", "0.01", "0.00", "0.00"},
  };
  for (const Case& c : cases) {
    std::vector<PeriodInput> apps = {
        application("draft", {{1, {d("1"), d("1")}}, {2, {d("1"), d("1")}}, {3, {d("5"), d("5")}}}, c.mos)};
    Lines t = lines_text(lines_to_date(items, apps, 0, Which::Sub, c.pct, c.original));
    EXPECT_EQ(t.a, c.a) << c.what;
    EXPECT_EQ(t.e, c.e) << c.what;
    EXPECT_EQ(t.f, c.f) << c.what;
  }
}

// The row beneath the bills is named as the rounding it is while each of its
// amounts is within half a cent per item rounded, else as value outside them.
TEST(CertificateLines, TheRowBeyondTheBillsIsNamedRoundingWithinHalfACentAnItem) {
  struct Case {
    const char* value;
    const char* applied;
    std::size_t items;
    std::string_view label;
  };
  // The bound is inclusive and ignores the sign: 4 items allow 0.02, so 0.02 is still rounding,
  // while 3 items allow 0.015 and it is not. Either amount alone can exceed it. With no items the
  // bound is 0, and a million items allow 5000, well under 45000.
  const Case cases[] = {
      {"-0.01", "0.00", 2, kRoundingLabel},      {"0.01", "-0.01", 2, kRoundingLabel},
      {"0.02", "0.00", 3, kOutsideBillsLabel},   {"0.00", "0.02", 4, kRoundingLabel},
      {"-0.03", "0.01", 5, kOutsideBillsLabel},  {"0.01", "0.00", 0, kOutsideBillsLabel},
      {"45000.00", "0.00", 1000000, kOutsideBillsLabel},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outside_bills_label({d(c.value), d(c.applied)}, c.items), c.label)
        << c.value << " / " << c.applied << " over " << c.items;
  }
}

TEST(CertificateLines, MaterialsDeductionsAndPreviousCertificates) {
  const std::vector<PricedItem> items = {{d("10"), 1, false, false}};
  // Zero percentages switch off retention, recovery and VAT, so the expected figures are plain
  // sums less deductions.
  const TermsPercentages none = percentages("0", "0", "0", "0", "0");
  // Each quantity pair holds the applied amount first and the approved one second. The last
  // application has no quantities and no deductions of its own.
  std::vector<PeriodInput> apps = {application("certified", {{1, {d("200"), d("100")}}}),
                                   application("submitted", {{1, {d("300"), d("300")}}}),
                                   application("draft", {{1, {d("400"), d("0")}}}),
                                   application("draft")};
  // The second application sets no deductions and so inherits these 500, while the fourth inherits
  // the 0.00 that the third enters.
  apps[0].ded = d("500.00");
  apps[2].ded = d("0.00");
  apps[1].mos = d("50");
  apps[1].mos_appr = d("0.00");
  auto line = [&](std::size_t pos, Which which) { return certificate_lines(items, apps, pos, which, none, d("0")); };
  // Deductions carry forward until an application enters its own, 0.00 included.
  EXPECT_EQ(line(1, Which::Appr).k, d("500"));
  EXPECT_EQ(line(3, Which::Sub).k, d("0"));
  // Certified materials on site 0.00 replace the applied 50; absent, the applied count.
  EXPECT_EQ(line(1, Which::Appr).c, d("0"));
  EXPECT_EQ(line(1, Which::Sub).c, d("50"));
  // G comes from the latest certified application only, on both bases.
  EXPECT_EQ(line(2, Which::Sub).g, d("500"));  // 1000 - 500 deductions
  EXPECT_EQ(line(2, Which::Appr).g, d("500"));
  // The first application has no predecessor, so nothing is previously certified.
  EXPECT_EQ(line(0, Which::Appr).g, d("0"));
  // A certificate that reduces the net gives negative H and J.
  EXPECT_EQ(lines_text(line(3, Which::Sub)).j, "-500.00");
}

// With no priced items, the figures can come from the stored record alone.
TEST(CertificateLines, StoredValuesOfAPastCertificate) {
  const std::vector<PricedItem> items;
  const TermsPercentages pct = percentages("0", "0", "0", "0", "15");
  struct Case {
    Hist h;
    const char* hc;
    const char* i;
    const char* j;
    const char* b;
  };
  // Without a stored net or VAT both are derived: 1000 gross less 100 retention is 900, and 15% of
  // that is 135. B is 1000 + 0.005, shown as 1000.01, which also shows that a thousands comma is
  // accepted.
  Hist with_vo = hist("1000", std::nullopt);
  with_vo.vo = "1,000";
  with_vo.claims = "0.005";
  with_vo.ret = "100";
  const Case cases[] = {
      {hist("15000", "12000", " 1800.005 "), "12000.00", "1800.01", "13800.01", "0.00"},
      {with_vo, "900.00", "135.00", "1035.00", "1000.01"},
      {hist("500", "", ""), "0.00", "0.00", "0.00", "0.00"},
  };
  for (const Case& c : cases) {
    std::vector<PeriodInput> apps = {application("certified")};
    apps[0].hist = c.h;
    LineAmounts l = certificate_lines(items, apps, 0, Which::Sub, pct, d("0"));
    EXPECT_EQ(lines_text(l).hc, c.hc);
    EXPECT_EQ(lines_text(l).i, c.i);
    EXPECT_EQ(lines_text(l).j, c.j);
    EXPECT_EQ(lines_text(l).b, c.b);
    // Stored values ignore the basis.
    EXPECT_EQ(lines_text(certificate_lines(items, apps, 0, Which::Appr, pct, d("0"))).j, c.j);
  }
  // The VAT text is taken unrounded: J = round2(H + 1800.005).
  std::vector<PeriodInput> apps = {application("certified")};
  apps[0].hist = hist("0", "0.001", "1800.005");
  // Compared as a Decimal, because the two-place text would read 1800.01 and hide whether the
  // value had been rounded.
  EXPECT_EQ(certificate_lines(items, apps, 0, Which::Sub, pct, d("0")).i, d("1800.005"));
  EXPECT_EQ(lines_text(certificate_lines(items, apps, 0, Which::Sub, pct, d("0"))).j, "1800.01");
}

// Halves round away from zero, on either side of it. The values are exact decimals, so 2.675 gives
// 2.68, where a binary double would fall just below the half. An amount that rounds to zero loses
// its minus sign.
TEST(CertificateLines, MoneyTextHasNoNegativeZero) {
  LineAmounts l;
  l.a = d("-0.004");
  l.b = d("1234567.5");
  EXPECT_EQ(lines_text(l).a, "0.00");
  EXPECT_EQ(lines_text(l).b, "1234567.50");
  EXPECT_EQ(round2(d("-0.005")), d("-0.01"));
  EXPECT_EQ(round2(d("2.675")), d("2.68"));
}

// The search starts from the last cut-off, else from the contract start, else from today, and
// returns the next date the rule gives.
TEST(NextCutoff, CalendarRulesAndExceptions) {
  struct Case {
    const char* rule;
    std::optional<int> cutoff_day;
    std::optional<std::string> start;
    std::optional<std::string> last;
    std::vector<CutoffException> exceptions;
    const char* expected;
  };
  // Day 31 is cut to the month's length, 28 or 29 February, and day 0 is raised to 1. An exception
  // moves a single cut-off, but a moved date must still come after the last one: with 31 May moved
  // to 20 May and the last cut-off on 25 May, the answer is 30 June. An exception with an
  // unreadable date is ignored.
  const Case cases[] = {
      {"month-end", std::nullopt, std::nullopt, std::nullopt, {}, "2026-06-30"},  // today 2026-06-10
      {"day-n", 25, "2025-03-28", std::nullopt, {}, "2025-04-25"},
      {"day-n", 25, "2025-03-10", std::nullopt, {}, "2025-03-25"},
      {"day-n", 31, std::nullopt, "2025-01-31", {}, "2025-02-28"},
      {"day-n", 31, std::nullopt, "2024-01-31", {}, "2024-02-29"},
      {"day-n", std::nullopt, std::nullopt, "2025-01-25", {}, "2025-02-25"},
      {"day-n", 0, std::nullopt, "2025-01-25", {}, "2025-02-01"},
      {"month-end", std::nullopt, std::nullopt, "2024-02-29", {}, "2024-03-31"},
      {"month-end", std::nullopt, std::nullopt, "2025-02-28", {{"2025-03-31", "2025-04-02"}}, "2025-04-02"},
      {"month-end", std::nullopt, std::nullopt, "2025-04-02", {{"2025-03-31", "2025-04-02"}}, "2025-04-30"},
      {"month-end", std::nullopt, std::nullopt, "2025-05-25", {{"2025-05-31", "2025-05-20"}}, "2025-06-30"},
      {"month-end", std::nullopt, std::nullopt, "2025-02-28", {{"2025-03-31", "soon"}}, "2025-03-31"},
      // An unreadable last cut-off passes the base on to the start date.
      {"month-end", std::nullopt, "2025-07-04", "31/03/2025", {}, "2025-07-31"},
  };
  for (const Case& c : cases) {
    Terms terms;
    terms.cutoff_rule = c.rule;
    terms.cutoff_day = c.cutoff_day;
    terms.start = c.start;
    terms.cutoff_exceptions = c.exceptions;
    // Today is passed in as a fixed date, so the results do not depend on the clock. It decides
    // the first case alone, as the others have a start or a last cut-off.
    EXPECT_EQ(date_text(next_cutoff(terms, c.last, day("2026-06-10"))), c.expected)
        << c.rule << " after " << c.last.value_or("-");
  }
}

// One-digit months and days are accepted, but a date that does not exist or a leading space is
// refused.
TEST(Calendar, DatesAreReadLooselyAndWrittenPadded) {
  EXPECT_EQ(date_text(day("2025-3-7")), "2025-03-07");
  EXPECT_FALSE(read_date("2025-02-30"));
  EXPECT_FALSE(read_date(" 2025-02-03"));
  // Crosses the leap day: 28 February plus 2 days is 1 March in 2024.
  EXPECT_EQ(date_text(add_days(day("2024-02-28"), 2)), "2024-03-01");
  // The count is signed, and is negative when the second date is earlier.
  EXPECT_EQ(days_between(day("2025-03-10"), day("2025-03-01")), -9);
}

// The quantity is multiplied by elapsed months over total months, then rounded to four places.
// Elapsed months stay between 0 and the total, so a cut-off before the start gives 0 and one after
// completion gives the full quantity.
TEST(TimeRelated, ShareOfElapsedContractMonths) {
  struct Case {
    const char* qty;
    const char* start;
    const char* completion;
    const char* cutoff;
    const char* expected;
  };
  // Three of 12 months give 0.25. Half of 0.0005 is 0.00025, which rounds up to 0.0003. A negative
  // quantity is shared the same way: -4 over 4 months is -1 after the first.
  const Case cases[] = {
      {"1", "2024-01-01", "2024-12-31", "2024-03-31", "0.25"},
      {"12", "2024-01-01", "2024-12-31", "2024-01-01", "1"},
      {"1", "2024-01-01", "2024-12-31", "2023-12-31", "0"},
      {"5", "2024-01-01", "2024-12-31", "2025-06-30", "5"},
      {"1", "2024-01-01", "2024-03-31", "2024-01-31", "0.3333"},
      {"2", "2024-01-01", "2024-03-31", "2024-01-31", "0.6667"},
      {"0.0005", "2024-01-01", "2024-02-29", "2024-01-31", "0.0003"},
      {"7", "2024-01-31", "2024-02-01", "2024-02-01", "7"},  // T = 1
      {"7", "2024-05-05", "2024-05-05", "2024-05-05", "7"},
      {"7", "2024-05-05", "2024-05-04", "2024-05-05", "0"},  // completion before start
      {"-4", "2024-01-01", "2024-04-30", "2024-01-31", "-1"},
  };
  for (const Case& c : cases) {
    Decimal q = time_related_quantity(d(c.qty), day(c.start), day(c.completion), day(c.cutoff));
    EXPECT_EQ(decimal_text(q), c.expected) << c.qty << " " << c.start << ".." << c.completion << " at " << c.cutoff;
  }
  // A month that has begun counts in full: 15 January to 14 February is 1, and one day more starts
  // the second.
  EXPECT_EQ(months(day("2024-01-15"), day("2024-02-14")), 1);
  EXPECT_EQ(months(day("2024-01-15"), day("2024-02-15")), 2);
}

// An item's own basis wins over its bill's, and the bill's over the contract type. Contract types
// are translated, so that targetcost and costplus both become cost, while a basis set on an item
// or bill is returned as written.
TEST(ValuationBasis, OwnBasisThenBillThenContractType) {
  struct Case {
    std::optional<std::string> item;
    std::optional<std::string> bill;
    const char* contract;
    const char* expected;
  };
  const Case cases[] = {
      {"", "lumpsum", "remeasured", "lumpsum"}, {std::nullopt, std::nullopt, "targetcost", "cost"},
      {std::nullopt, "", "timecharge", "pmc"},  {std::nullopt, std::nullopt, "remeasured", "remeasure"},
      {"stage", "lumpsum", "sor", "stage"},     {std::nullopt, std::nullopt, "Remeasured", "remeasure"},
      {std::nullopt, std::nullopt, "", "remeasure"}, {std::nullopt, std::nullopt, "engineering", "eng"},
      {std::nullopt, std::nullopt, "costplus", "cost"},
  };
  for (const Case& c : cases) EXPECT_EQ(effective_basis(c.item, c.bill, c.contract), c.expected) << c.contract;
}

}  // namespace
}  // namespace kv
