// The arithmetic of subcontract certificates on plain records: the worked
// subcontract, the retention cap and its absence, advance by cut-off, and the
// running figures with the overdue test.
#include <gtest/gtest.h>

#include "domain/subcontracts/certificate.hpp"

namespace kv {
namespace {


// L1 100 at 12.345, L2 3 at 0.3333, no agreed value; 10 % retention capped at
// 5 % of the value, 20 % recovery, 15 % VAT; an advance of 300.00.
ScCertBasis worked() {
  // With no agreed value, the cap is taken from the lines: 5 % of 1235.50 is 61.775, kept as
  // 61.78.
  ScCertBasis b{.retention_pct = 10, .retention_limit_pct = 5, .recovery_pct = 20, .vat_pct = 15, .pay_days = 30};
  b.lines = {{1, 100, d("12.345")}, {2, 3, d("0.3333")}};
  // Quantities run cumulatively up to the cut-off, while mos and ded belong to the one
  // certificate. Id 99 matches no line, so its 1000 must add nothing to certificate 2.
  b.certificates = {{.id = 10, .no = 1, .cutoff = "2026-01-31", .status = "certified", .mos = 1000, .ded = 50,
                     .qty_cum = {{1, 40}, {2, 1}}},
                    {.id = 11, .no = 2, .cutoff = "2026-02-28", .status = "draft", .ded = 25,
                     .qty_cum = {{1, 90}, {2, 3}, {99, 1000}}}};
  b.payments = {{"advance", "2026-01-10", 300, std::nullopt}};
  return b;
}

std::string figures_text(const ScCertFigures& f) {
  std::string out;
  // The expected strings in WorkedSubcontract follow this order, so a figure added or moved here
  // changes both of them.
  for (const Decimal* v : {&f.a, &f.b, &f.c, &f.ret, &f.adv, &f.rec, &f.ded_cum, &f.net_cum, &f.prev_net, &f.net,
                           &f.vat, &f.due}) {
    out += (out.empty() ? "" : " ") + decimal_text_2dp(*v);
  }
  return out;
}

TEST(SubcontractCertificates, WorkedSubcontract) {
  ScCertBasis b = worked();
  // Each line is rounded before the sum: 1234.50 plus 0.9999, taken as 1.00.
  EXPECT_EQ(decimal_text_2dp(sc_lines_value(b.lines)), "1235.50");
  auto f = sc_cert_figures(b);
  ASSERT_EQ(f.size(), 2u);
  // 40 x 12.345 + 0.3333 gives 494.13, and 1000 on site makes 1494.13. Ten percent would be
  // 149.41, so the cap of 61.78 holds. Net is 1494.13 - 61.78 - 298.83 - 50.00 = 1083.52; the
  // advance is shown but not added to it.
  EXPECT_EQ(figures_text(f[0]),
            "494.13 1000.00 1494.13 61.78 300.00 298.83 50.00 1083.52 0.00 1083.52 162.53 1246.05");
  // Materials do not carry over, so the cumulative net falls to 752.86. Less the earlier 1083.52
  // that leaves -330.66, and VAT follows the negative sign. Deductions do add up: 50 + 25 = 75.
  EXPECT_EQ(figures_text(f[1]),
            "1112.05 0.00 1112.05 61.78 300.00 222.41 75.00 752.86 1083.52 -330.66 -49.60 -380.26");
}

TEST(SubcontractCertificates, CapAdvanceAndRounding) {
  struct Case {
    const char* what;
    void (*change)(ScCertBasis&);
    std::string ret_rec;  // certificate 1: retention, advance, recovery
  };
  // An agreed value of 0 differs from none at all: it replaces the lines' total and brings the cap
  // to 0. Recovery is the smaller of 20 % of 1494.13 and the advance received by the cut-off, that
  // day included.
  const Case cases[] = {
      {"limit 0 is no cap", [](ScCertBasis& b) { b.retention_limit_pct = 0; }, "149.41 300.00 298.83"},
      {"limit with value 0 caps at 0",
       [](ScCertBasis& b) { b.agreed_value = Decimal(0); }, "0.00 300.00 298.83"},
      {"advance after the cut-off", [](ScCertBasis& b) { b.payments[0].date = "2026-02-01"; }, "61.78 0.00 0.00"},
      {"advance on the cut-off", [](ScCertBasis& b) { b.payments[0].date = "2026-01-31"; }, "61.78 300.00 298.83"},
      {"recovery 0", [](ScCertBasis& b) { b.recovery_pct = 0; }, "61.78 300.00 0.00"},
      {"advance below the recovery", [](ScCertBasis& b) { b.payments[0].amount = d("100.004"); },
       "61.78 100.00 100.00"},
  };
  for (const auto& k : cases) {
    // A fresh basis for each case keeps one change from leaking into the next.
    ScCertBasis b = worked();
    k.change(b);
    auto f = sc_cert_figures(b);
    EXPECT_EQ(decimal_text_2dp(f[0].ret) + " " + decimal_text_2dp(f[0].adv) + " " + decimal_text_2dp(f[0].rec),
              k.ret_rec)
        << k.what;
  }
  ScCertBasis tiny{.lines = {{1, 1, d("0.005")}, {2, 1, d("0.005")}}};
  tiny.certificates = {{.id = 1, .no = 1, .cutoff = "2026-01-31", .status = "draft", .qty_cum = {{1, 1}, {2, 1}}}};
  EXPECT_EQ(decimal_text_2dp(sc_cert_figures(tiny)[0].a), "0.01") << "rounded once over the lines";
  EXPECT_EQ(decimal_text_2dp(sc_lines_value(tiny.lines)), "0.02") << "rounded line by line";
}

TEST(SubcontractCertificates, RunningFiguresAndOverdue) {
  ScCertBasis b{.pay_days = 30};
  b.lines = {{1, 1, 1000}};
  b.certificates = {{.id = 1, .no = 1, .cutoff = "2025-12-31", .status = "certified",
                     .certified_date = "2026-01-01", .qty_cum = {{1, 1}}}};
  // The interim payment leaves certificate 1 short by 0.01. The 5 released as retention must not
  // fill that gap, or the overdue test on 2026-02-01 would fail.
  b.payments = {{"interim", "2026-01-05", d("999.99"), 1}, {"retention", "2026-01-06", 5, std::nullopt}};
  // Holds b by reference and recomputes the figures on each call, so later edits to b take effect.
  auto overdue_on = [&](const std::string& today) {
    return sc_statement(b, sc_cert_figures(b), *read_date(today)).overdue;
  };
  // 2026-01-01 plus 30 days is 2026-01-31, and the due day itself is not yet overdue.
  EXPECT_FALSE(overdue_on("2026-01-31"));
  EXPECT_TRUE(overdue_on("2026-02-01"));
  b.pay_days = 2'000'000'000;
  EXPECT_FALSE(overdue_on("2026-02-01")) << "a huge payment period is simply not yet due";
  b.pay_days = -5;
  EXPECT_TRUE(overdue_on("2026-01-02")) << "negative days count as 0";
  b.payments.push_back({"interim", "2026-02-02", d("0.01"), 1});
  EXPECT_FALSE(overdue_on("2026-03-01"));

  b.certificates.push_back({.id = 2, .no = 2, .cutoff = "2026-01-31", .status = "draft", .qty_cum = {{1, 1}}});
  // Paid takes in both kinds of payment: 999.99 + 5 + 0.01 = 1005.00. Retention held would be 0 -
  // 5, which is floored at 0.
  ScStatement s = sc_statement(b, sc_cert_figures(b), *read_date("2026-03-01"));
  EXPECT_EQ(decimal_text_2dp(s.certified), "1000.00");
  EXPECT_EQ(decimal_text_2dp(s.paid), "1005.00");
  EXPECT_EQ(decimal_text_2dp(s.retention_held), "0.00") << "no retention held, more released";
  EXPECT_EQ(decimal_text_2dp(s.value), "1000.00");
}

}  // namespace
}  // namespace kv
