// The engineering fee view's arithmetic: deliverable status and earned per
// cent at a cut-off, stage progress and earned value, totals and the warning.
#include <gtest/gtest.h>

#include "domain/calendar_date.hpp"
#include "domain/change/eng_view.hpp"

namespace kv::change {
namespace {

// Feeds stages and deliverables built in memory to eng_view with a fixed cut-off day and reads the
// results from the view it returns. The data runs upwards: dates and overrides give a
// deliverable's earned per cent, weights turn those into stage progress, and fee and share turn
// progress into money. Weights, shares and overrides go in as integers ×10,000, so 250000 is 25 %,
// and results are compared as decimal text. The helper here needs a valid date, since it
// dereferences the result unchecked.
std::chrono::sys_days day(const char* text) { return *read_calendar_date(text); }

// A null pointer stands for no date. Other text is passed on unchecked, so a case can hold
// something that is not a date.
std::optional<std::string> date(const char* text) {
  return text ? std::optional<std::string>(text) : std::nullopt;
}

EngDeliverable deliverable(std::int64_t weight_s, const char* planned, const char* submitted, const char* approved,
                           std::optional<std::int64_t> override_s = std::nullopt) {
  EngDeliverable d;
  d.weight_s = weight_s;
  d.planned = date(planned);
  d.submitted = date(submitted);
  d.approved = date(approved);
  d.override_pct_s = override_s;
  return d;
}

TEST(EngViewTest, DeliverableStatusAndEarnedPercentAtTheCutoff) {
  struct Case {
    const char* planned;
    const char* submitted;
    const char* approved;
    std::optional<std::int64_t> override_s;
    const char* status;
    const char* earned;
  };
  // The default settings earn 50 % on submission and 100 % on approval. Submission and approval
  // count on the cut-off day itself, while a planned date must lie before that day to be late. An
  // override changes the earned per cent only; the status still comes from the dates.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, std::nullopt, "open", "0"},
      {"2024-06-30", nullptr, nullptr, std::nullopt, "open", "0"},  // planned on the cut-off day
      {"2024-06-29", nullptr, nullptr, std::nullopt, "late", "0"},
      {nullptr, "2024-06-30", nullptr, std::nullopt, "submitted", "50"},  // submitted on the cut-off day
      {nullptr, "2024-06-01", "2024-07-01", std::nullopt, "submitted", "50"},  // approved after it
      {nullptr, "2024-06-01", "2024-06-30", std::nullopt, "approved", "100"},
      {nullptr, nullptr, "2024-06-01", std::nullopt, "approved", "100"},  // approved without a submission
      {"2024-01-01", "2024-06-01", "2024-06-02", 0, "approved", "0"},      // an override of 0 still overrides
      {nullptr, nullptr, nullptr, 125000, "open", "12.5"},
      {"garbage", "2024-02-30", "soon", std::nullopt, "open", "0"},  // texts that are not dates count as none
  };
  for (const Case& c : cases) {
    EngStage stage;
    stage.deliverables.push_back(deliverable(10000, c.planned, c.submitted, c.approved, c.override_s));
    EngView view = eng_view(EngSettings{}, {stage}, day("2024-06-30"));
    const EngDeliverable& d = view.stages[0].deliverables[0];
    EXPECT_EQ(d.status, c.status) << (c.planned ? c.planned : "-") << " " << (c.submitted ? c.submitted : "-");
    EXPECT_EQ(decimal_text(d.earned_pct), c.earned) << d.status;
    EXPECT_EQ(d.planned, date(c.planned)) << "stored texts are kept as stored";
  }
}

TEST(EngViewTest, StageAmountProgressAndEarned) {
  struct Case {
    const char* fee;
    std::int64_t share_s;
    std::vector<EngDeliverable> deliverables;
    const char* amount;
    const char* progress;
    const char* earned;
  };
  const char* cut = "2024-06-30";
  // Progress is the weighted mean of the earned per cents, (50 + 100) ÷ 2 = 75 in the first case.
  // It is rounded to two places before it is multiplied, so the second case earns 1,000 × 16.67 %
  // = 166.70 and not 166.67.
  const Case cases[] = {
      // The worked example: one submitted, one approved, weight 1 each.
      {"1000000.00", 250000, {deliverable(10000, nullptr, cut, nullptr), deliverable(10000, nullptr, cut, cut)},
       "250000.00", "75", "187500.00"},
      // Weights 1 and 2 at 50 % and 0 %: 50 / 3 / 100 = 0.1667.
      {"1000.00", 1000000, {deliverable(10000, nullptr, cut, nullptr), deliverable(20000, nullptr, nullptr, nullptr)},
       "1000.00", "16.67", "166.70"},
      // Weights totalling 0, and no deliverables: no progress.
      {"1000.00", 1000000, {deliverable(0, nullptr, cut, cut)}, "1000.00", "0", "0.00"},
      {"1000.00", 1000000, {}, "1000.00", "0", "0.00"},
      // The amount is rounded half away from zero, each stage by itself.
      {"100.00", 333333, {}, "33.33", "0", "0.00"},
      {"0.10", 50000, {}, "0.01", "0", "0.00"},  // 0.005
      {"-0.10", 50000, {}, "-0.01", "0", "0.00"},
  };
  for (const Case& c : cases) {
    EngSettings settings;
    settings.fee = *parse_decimal(c.fee);
    EngStage stage;
    stage.share_s = c.share_s;
    stage.deliverables = c.deliverables;
    EngView view = eng_view(settings, {stage}, day(cut));
    const EngStage& s = view.stages[0];
    EXPECT_EQ(decimal_text_2dp(s.amount), c.amount) << c.fee << " × " << c.share_s;
    EXPECT_EQ(decimal_text(s.progress_pct), c.progress) << c.fee << " × " << c.share_s;
    EXPECT_EQ(decimal_text_2dp(s.earned), c.earned) << c.fee << " × " << c.share_s;
  }
}

TEST(EngViewTest, ShareWarningOnlyWhenTheSharesMissOneHundred) {
  struct Case {
    std::vector<std::int64_t> shares_s;
    const char* warning;  // nullptr: none
  };
  // The total is compared exactly, with no tolerance: three shares of 33.3333 % make 99.9999 % and
  // still warn. A bill without stages has nothing to warn about.
  const Case cases[] = {
      {{100000, 150000, 250000, 300000, 100000}, "Stage shares total 90 % (they should total 100 %)."},
      {{100000, 150000, 250000, 300000, 100000, 100000}, nullptr},
      {{333000, 333000, 334000}, nullptr},
      {{333333, 333333, 333333}, "Stage shares total 99.9999 % (they should total 100 %)."},
      {{}, nullptr},
  };
  for (const Case& c : cases) {
    std::vector<EngStage> stages;
    for (std::int64_t s : c.shares_s) stages.push_back(EngStage{.share_s = s});
    EngSettings settings;
    settings.fee = Decimal(1000);
    EngView view = eng_view(settings, stages, day("2024-01-01"));
    if (c.warning) {
      ASSERT_EQ(view.warnings.size(), 1u);
      EXPECT_EQ(view.warnings[0], c.warning);
    } else {
      EXPECT_TRUE(view.warnings.empty()) << view.warnings[0];
    }
  }
}

TEST(EngViewTest, ItemReferencesHaveAtLeastTwoDigits) {
  // The number is padded to two digits and grows beyond them, so a plain text sort would put
  // ENG.100 before ENG.11.
  EXPECT_EQ(eng_item_ref(1), "ENG.01");
  EXPECT_EQ(eng_item_ref(10), "ENG.10");
  EXPECT_EQ(eng_item_ref(100), "ENG.100");
}

}  // namespace
}  // namespace kv::change
