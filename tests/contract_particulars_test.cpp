// Contract particulars from document text: values by kind, the page that wins,
// snippets, and what is not found.
#include <gtest/gtest.h>

#include "import/ai/contract_particulars.hpp"

namespace kv::import {
namespace {

// The value of `key` found in the pages, or "-" when none.
std::string value_of(const std::vector<std::string>& pages, std::string_view key) {
  // Returns the first entry with the key. The "-" lets a table row expect that nothing was found,
  // in the same column as the values.
  for (const FoundParticular& p : find_contract_particulars(pages)) {
    if (p.key == key) return p.value;
  }
  return "-";
}

struct Case {
  std::string text;
  std::string key;
  std::string value;
};

TEST(ContractParticulars, ConvertEachKindOfValue) {
  // A month counts 30 days, a week 7 and a year 365, so 18 months give 540. Numeric dates are read
  // day first, and 03/31/2025 stays as written because there is no month 31. Amounts lose their
  // thousands separators but keep their decimals. The last two rows overflow 64 bits, one while
  // reading the number and one when the months are multiplied into days, and both give 0.
  const std::vector<Case> cases = {
      {"Time for Completion: 18 months", "time_for_completion", "540"},
      {"Time for Completion: 3 weeks", "time_for_completion", "21"},
      {"Time for completion 200 Days", "time_for_completion", "200"},
      {"Commencement Date: 01/03/2025", "commencement", "2025-03-01"},
      {"Commencement Date: 1.3.2025", "commencement", "2025-03-01"},
      {"Commencement Date: 1 March 2025", "commencement", "2025-03-01"},
      {"Commencement Date: 1 MAR 2025", "commencement", "2025-03-01"},
      {"Commencement Date: 2025-03-01", "commencement", "2025-03-01"},
      {"Commencement Date: 03/31/2025", "commencement", "03/31/2025"},
      {"Commencement Date: 31/02/2025", "commencement", "31/02/2025"},  // no such day: kept as written
      {"Commencement Date: 1 Brumaire 2025", "commencement", "1 Brumaire 2025"},
      {"Accepted Contract Amount: USD 12,500,000.00", "contract_sum", "12500000.00"},
      {"The Contract Price is 999.00 only", "contract_sum", "-"},
      {"Retention money: 10 %", "retention_pct", "10"},
      {"Limit of retention money 5 %", "retention_limit_pct", "5"},
      // A limit's sentence is not the retention's, on its line or the one before.
      {"Limit of retention money 5 %", "retention_pct", "-"},
      {"The Limit of Retention shall be 5 %\nRetention money shall be 10 %", "retention_pct", "10"},
      {"The Limit of Retention shall be 5 %\nRetention money shall be 10 %", "retention_limit_pct", "5"},
      {"Retention limit 5 %. Retention: 10 %", "retention_pct", "10"},
      {"Value Added Tax at 15%", "vat_pct", "15"},
      {"Advance payment of 2.5 % of the contract price", "advance_pct", "2.5"},
      {"Defects Notification Period: 1 year", "dlp", "365"},
      {"Defects Notification Period: 52 weeks", "dlp", "-"},
      {"Delay damages: 1,500.00 SAR per day", "delay_damages", "1500.00"},
      {"Period for payment: 56 days", "payment_days", "56"},
      {"Time for Completion: 99999999999999999999 days", "time_for_completion", "0"},
      {"Time for Completion: 9223372036854775807 months", "time_for_completion", "0"},
  };
  for (const Case& c : cases) {
    // Each text is a document of one page; the text is printed on failure because several rows
    // share a key and a value.
    EXPECT_EQ(value_of({c.text}, c.key), c.value) << c.text;
  }
}

TEST(ContractParticulars, TakeTheFirstPageInTableOrderWithPageAndSnippet) {
  const std::vector<std::string> pages = {
      "General conditions",
      "Retention money:\n   10 %\tof each payment",
      "nothing",
      "Accepted   Contract\nAmount: USD 5,000.00",
      "Retention money: 7 %",
  };
  const auto found = find_contract_particulars(pages);
  ASSERT_EQ(found.size(), 2u);
  // Retention stands on pages 2 and 5, and the earlier page wins with 10 over 7. Pages count from
  // 1. In the snippet the line break and the run of spaces become one space, and it ends with the
  // value, leaving out "of each payment".
  EXPECT_EQ(found[0], (FoundParticular{"retention_pct", "Retention", "10", 2, "Retention money: 10 %"}));
  EXPECT_EQ(found[1], (FoundParticular{"contract_sum", "Contract price", "5000.00", 4,
                                       "Accepted Contract Amount: USD 5,000.00"}));
}

TEST(ContractParticulars, SnippetsAreCutTo160Characters) {
  std::string amount;
  for (int i = 0; i < 100; ++i) amount += "1,";
  // The amount is a hundred "1," pairs and a closing 0, far longer than a snippet and too large
  // for a machine integer.
  const auto found = find_contract_particulars({"Liquidated\n damages:  " + amount + "0 per day"});
  ASSERT_EQ(found.size(), 1u);
  // All 101 digits survive, so the value is taken from the full text and not from the shortened
  // snippet.
  EXPECT_EQ(found[0].value, std::string(100, '1') + "0");
  // The cut applies after the white space is collapsed: "Liquidated damages: " takes 20
  // characters, which leaves 140 for the amount, or 70 of its pairs.
  EXPECT_EQ(found[0].snippet, ("Liquidated damages: " + amount).substr(0, 160));
}

TEST(ContractParticulars, FindNothingWithoutText) {
  EXPECT_TRUE(find_contract_particulars({}).empty());
  // Pages that exist but hold no text, as opposed to no pages at all, must give the same empty
  // result.
  EXPECT_TRUE(find_contract_particulars({"", "", ""}).empty());
}

}  // namespace
}  // namespace kv::import
