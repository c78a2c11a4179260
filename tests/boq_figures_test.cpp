// Figures carried forward item by item give what a build from scratch gives,
// and refuse the changes they cannot follow.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "domain/boq/figures.hpp"

namespace kv::boq {
namespace {

// Tests BoqFigures by doing the same work twice: one object is carried through a change, a second
// is built from the changed rows, and expect_same compares them. Edits of values go through apply,
// while additions, moves and deletions go through restructure, which also needs the new places in
// the touched bills. Both answer a Result around a bool: an error means failure, false means the
// change cannot be followed and the caller has to build again. row sets sort to ten times the id,
// leaving gaps for later insertions.
FigureRow row(std::int32_t id, std::int32_t bill, std::optional<std::int32_t> parent, std::int64_t qty_s,
              std::int64_t rate_s, bool summary, std::string ref, std::optional<std::int32_t> variation = {}) {
  return FigureRow{AmountInput{id, bill, parent, variation, qty_s, rate_s, summary}, std::move(ref), id * 10};
}

// Bill 1: heading 1 > sub-heading 2 > items 3, 4; item 5 at the top. Bill 2:
// heading 6 > item 7 (a variation), item 8 sharing its BOQ ID with item 5.
std::vector<FigureRow> sample() {
  // Item n stands at index n - 1, and the tests below index by that. Items 3 and 4 come to 25.01
  // and 0.13, so headings 2 and 1 are both 25.14. With item 5 at 6.00, bill 1 is 31.14; bill 2 is
  // 7.00 + 1.00, of which the 7.00 is a variation.
  return {row(1, 1, {}, 0, 0, true, "1"),          row(2, 1, 1, 0, 0, true, "1.1"),
          row(3, 1, 2, 25000, 100050, false, "a"), row(4, 1, 2, 10000, 1250, false, "b"),
          row(5, 1, {}, 20000, 30000, false, "X "), row(6, 2, {}, 0, 0, true, "2"),
          row(7, 2, 6, 10000, 70000, false, "c", 9), row(8, 2, {}, 10000, 10000, false, "x")};
}

// The sample starts as "31.14/5 8.00/3 ". A bill without a tally is left out of the text, so it
// differs from a bill that is present with zero.
std::string tallies_text(const BoqFigures& f) {
  std::string out;
  for (std::int32_t bill : {1, 2}) {
    auto at = f.tallies().find(bill);
    if (at != f.tallies().end()) out += decimal_text_2dp(at->second.amount) + "/" + std::to_string(at->second.items) + " ";
  }
  return out;
}

void expect_same(const BoqFigures& carried, const BoqFigures& fresh, const std::string& label) {
  // Equal sizes come first: the loop follows the fresh ids, so an extra item in the carried
  // figures would otherwise go unseen.
  ASSERT_EQ(carried.amounts().size(), fresh.amounts().size()) << label;
  for (const auto& [id, amount] : fresh.amounts()) {
    EXPECT_EQ(decimal_text_2dp(carried.amounts().at(id)), decimal_text_2dp(amount)) << label << " item " << id;
  }
  EXPECT_EQ(tallies_text(carried), tallies_text(fresh)) << label;
  EXPECT_EQ(decimal_text_2dp(carried.sums().contract), decimal_text_2dp(fresh.sums().contract)) << label;
  EXPECT_EQ(decimal_text_2dp(carried.sums().variations), decimal_text_2dp(fresh.sums().variations)) << label;
  EXPECT_EQ(carried.duplicates(), fresh.duplicates()) << label;
}

TEST(BoqFigures, ChangesCarriedForwardEqualAFreshBuild) {
  struct Case {
    const char* label;
    std::function<void(std::vector<FigureRow>&)> change;
    std::vector<std::int32_t> ids;
  };
  // Each change has to be matched by its ids, since apply is told of nothing else. The deep
  // quantity makes item 3 12.3456 × 10.005 = 123.52, and that must climb two levels: headings 2
  // and 1 both become 123.65. Listing item 7 twice must not add its difference twice, and
  // unchanged rows must leave the figures as they are.
  const Case cases[] = {
      {"deep quantity", [](auto& r) { r[2].in.qty_s = 123456; }, {3}},
      {"two rates", [](auto& r) { r[2].in.rate_s = 5; r[6].in.rate_s = -90000; }, {3, 7}},
      {"summary flag on", [](auto& r) { r[3].in.is_summary = true; }, {4}},
      {"summary flag off", [](auto& r) { r[1].in.is_summary = false; r[1].in.qty_s = 30000; r[1].in.rate_s = 10000; }, {2}},
      {"variation set", [](auto& r) { r[4].in.variation_id = 3; }, {5}},
      {"duplicate made", [](auto& r) { r[2].reference = " B"; }, {3}},
      {"duplicate ended", [](auto& r) { r[7].reference = "y"; }, {8}},
      {"duplicates swap", [](auto& r) { r[4].reference = "a"; r[2].reference = "x"; }, {5, 3}},
      {"blank ids", [](auto& r) { r[4].reference = " "; r[7].reference = ""; }, {5, 8}},
      {"listed twice", [](auto& r) { r[6].in.qty_s = 1; }, {7, 7}},
      {"nothing changed", [](auto&) {}, {1, 6}},
  };
  for (const Case& c : cases) {
    auto carried = BoqFigures::build(sample());
    ASSERT_TRUE(carried);
    std::vector<FigureRow> rows = sample();
    c.change(rows);
    std::vector<FigureRow> changed;
    for (std::int32_t id : c.ids) changed.push_back(rows[std::size_t(id - 1)]);
    auto applied = carried->apply(changed);
    // The outer test rules out an error, the inner one a refusal; without the inner, a refused
    // change would show up only as differing figures.
    ASSERT_TRUE(applied && *applied) << c.label;
    auto fresh = BoqFigures::build(rows);
    ASSERT_TRUE(fresh);
    expect_same(*carried, *fresh, c.label);
  }
}

// The BOQ ID index lives on between changes: groups grow past two, lose a
// member from their middle, empty and form again.
TEST(BoqFigures, SuccessiveChangesOfBoqIdsEqualAFreshBuild) {
  // Both the carried figures and the rows live through the whole list, so each step starts from
  // the groups the last one left. X begins with 5 and 8, grows to 1, 3, 4, 5 and 8, loses 3,
  // empties in the fourth step while P forms, and returns with 3 and 8 in the last.
  const std::vector<std::vector<std::pair<std::int32_t, const char*>>> steps = {
      {{3, "x"}},            // 5, 3 and 8 share "X"
      {{4, "X"}, {1, "x "}},  // five share it
      {{3, "a"}},            // one leaves from the middle
      {{5, "p"}, {8, "p"}, {4, "q"}, {1, "1"}},
      {{3, "P"}, {5, ""}},
      {{8, "x"}, {3, "x"}},
  };
  auto carried = BoqFigures::build(sample());
  ASSERT_TRUE(carried);
  std::vector<FigureRow> rows = sample();
  for (std::size_t n = 0; n < steps.size(); ++n) {
    std::vector<FigureRow> changed;
    for (const auto& [id, ref] : steps[n]) {
      rows[std::size_t(id - 1)].reference = ref;
      changed.push_back(rows[std::size_t(id - 1)]);
    }
    auto applied = carried->apply(changed);
    ASSERT_TRUE(applied && *applied) << n;
    auto fresh = BoqFigures::build(rows);
    ASSERT_TRUE(fresh);
    expect_same(*carried, *fresh, "step " + std::to_string(n));
  }
}

// Items added, moved within and between bills and deleted, one change after
// another (sorts renumbered by some of them), carried bill by bill, give what
// a build from scratch gives; later edits carry on from them.
TEST(BoqFigures, ItemsAddedMovedAndDeletedEqualAFreshBuild) {
  // Order is bill, then sort, then id to settle equal sorts. The rows are compared with the
  // carried ones index by index, so both sides need this same order.
  auto in_view_order = [](std::vector<FigureRow>& rows) {
    std::sort(rows.begin(), rows.end(), [](const FigureRow& a, const FigureRow& b) {
      if (a.in.bill_id != b.in.bill_id) return a.in.bill_id < b.in.bill_id;
      return a.sort != b.sort ? a.sort < b.sort : a.in.id < b.in.id;
    });
  };
  // The id must be present, as the end of the list would be dereferenced otherwise. The reference
  // points into the vector and does not survive an insertion or a sort.
  auto find = [](std::vector<FigureRow>& rows, std::int32_t id) -> FigureRow& {
    return *std::find_if(rows.begin(), rows.end(), [&](const FigureRow& r) { return r.in.id == id; });
  };
  auto erase = [](std::vector<FigureRow>& rows, std::int32_t id) {
    rows.erase(std::remove_if(rows.begin(), rows.end(), [&](const FigureRow& r) { return r.in.id == id; }), rows.end());
  };
  struct Step {
    const char* label;
    std::function<void(std::vector<FigureRow>&)> change;
    std::vector<std::int32_t> written;
  };
  // The steps build on each other. Sort 35 puts item 9 between items 3 and 4; the renumbering then
  // gives bill 1 the sorts 0 to 50, and the swap after it places 9 ahead of 3. Heading 6 moves
  // together with its child 7, so both are written. By the time item 10 arrives, 5 is gone and its
  // X pairs with item 8 alone.
  const Step steps[] = {
      {"item added under a heading",
       [&](auto& r) {
         r.push_back(row(9, 1, 2, 10000, 20000, false, ""));
         r.back().sort = 35;
       },
       {9, 2}},
      {"sorts renumbered", [&](auto& r) {
         in_view_order(r);
         std::int32_t k = 0;
         for (FigureRow& x : r) if (x.in.bill_id == 1) x.sort = 10 * k++;
       }, {}},
      {"item moved up", [&](auto& r) { std::swap(find(r, 3).sort, find(r, 9).sort); }, {3, 9}},
      {"item deleted", [&](auto& r) { erase(r, 4); }, {4}},
      {"heading moved to another bill",
       [&](auto& r) {
         find(r, 6).in.bill_id = 1;
         find(r, 6).sort = 500;
         find(r, 7).in.bill_id = 1;
         find(r, 7).sort = 510;
       },
       {6, 7}},
      {"item with a shared BOQ ID deleted", [&](auto& r) { erase(r, 5); }, {5}},
      {"item with a shared BOQ ID added",
       [&](auto& r) {
         r.push_back(row(10, 2, {}, 30000, 10000, false, "X"));
         r.back().sort = 1;
       },
       {10}},
  };
  auto carried = BoqFigures::build(sample());
  ASSERT_TRUE(carried);
  std::vector<FigureRow> rows = sample();
  for (const Step& step : steps) {
    std::vector<FigureRow> before = rows;
    step.change(rows);
    in_view_order(rows);
    std::vector<std::int32_t> ids = step.written;
    std::vector<FigureRow> fresh;
    // A deleted item stays in ids but finds no row here, and that difference is how restructure
    // learns of the deletion.
    for (std::int32_t id : ids) {
      for (const FigureRow& r : rows) if (r.in.id == id) fresh.push_back(r);
    }
    if (ids.empty()) {
      // A renumbering alone writes no item: carried by an empty change of bill 1's row 1.
      ids = {1};
      fresh = {find(rows, 1)};
    }
    BillPlaces places;
    // The touched bills are asked for before restructure runs, while the figures still hold the
    // old arrangement.
    for (std::int32_t bill : carried->touched_bills(fresh, ids)) {
      for (const FigureRow& r : rows) {
        if (r.in.bill_id == bill) places[bill].push_back(ItemPlace{r.in.id, r.in.parent_id, r.sort});
      }
      // Creates an empty list for a touched bill that has no rows left, so that it is still
      // present in places.
      places[bill];
    }
    auto moved = carried->restructure(fresh, ids, places);
    ASSERT_TRUE(moved && *moved) << step.label;
    auto built = BoqFigures::build(rows);
    ASSERT_TRUE(built);
    expect_same(*carried, *built, step.label);
    // Stops here on a mismatch, because the loop below reads the carried rows by the indexes of
    // the expected ones.
    ASSERT_EQ(carried->size(), rows.size()) << step.label;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(carried->rows()[i].in.id, rows[i].in.id) << step.label << " at " << i;
      EXPECT_EQ(carried->rows()[i].sort, rows[i].sort) << step.label << " at " << i;
      // position must be the inverse of rows after each move; a stale index would send the next
      // edit to the wrong item.
      EXPECT_EQ(carried->position(rows[i].in.id), i) << step.label;
    }
    // An edit after it carries on: a leaf's quantity under a heading.
    FigureRow& leaf = find(rows, 7);
    // Adds 1.0000 to the quantity, or 7.00 to the amount. leaf refers into rows, so the increase
    // stays and the following steps start from it.
    leaf.in.qty_s += 10000;
    auto applied = carried->apply({leaf});
    ASSERT_TRUE(applied && *applied) << step.label;
    built = BoqFigures::build(rows);
    ASSERT_TRUE(built);
    expect_same(*carried, *built, std::string(step.label) + ", then an edit");
  }
}

// A bill that held no row, or a row that comes from nowhere, is refused with
// nothing changed.
TEST(BoqFigures, StructureChangesItCannotFollowAreRefused) {
  auto carried = BoqFigures::build(sample());
  ASSERT_TRUE(carried);
  FigureRow joined = row(9, 3, {}, 10000, 10000, false, "");
  // Bill 3 has no row in the sample, so a complete and correct place list for it is still refused.
  BillPlaces places{{3, {ItemPlace{9, {}, 0}}}};
  auto moved = carried->restructure({joined}, {9}, places);
  ASSERT_TRUE(moved);
  EXPECT_FALSE(*moved);
  FigureRow added = row(9, 1, {}, 10000, 10000, false, "");
  // Item 11 is named as a place but is neither held nor among the rows handed over, so there are
  // no figures to give it.
  BillPlaces missing{{1, {ItemPlace{1, {}, 10}, ItemPlace{9, {}, 15}, ItemPlace{11, {}, 20}}}};
  moved = carried->restructure({added}, {9}, missing);
  ASSERT_TRUE(moved);
  EXPECT_FALSE(*moved);
  auto built = BoqFigures::build(sample());
  // Covers both refusals at once: had either attempt left something behind, the figures or the
  // size would differ from a new build.
  expect_same(*carried, *built, "refused");
  EXPECT_EQ(carried->size(), sample().size());
}

TEST(BoqFigures, ChangesOfTheTreeAreRefused) {
  struct Case {
    const char* label;
    FigureRow changed;
  };
  // These rows change position and not value: item 4 goes from heading 2 to 1, item 5 to bill 2,
  // and item 5 to sort 1. apply receives no place lists, so it has to turn them down.
  FigureRow moved = sample()[3];
  moved.in.parent_id = 1;
  FigureRow other_bill = sample()[4];
  other_bill.in.bill_id = 2;
  FigureRow resorted = sample()[4];
  resorted.sort = 1;
  const Case cases[] = {
      {"new parent", moved},
      {"other bill", other_bill},
      {"new sort", resorted},
      {"not held", row(99, 1, {}, 1, 1, false, "")},
  };
  for (const Case& c : cases) {
    auto figures = BoqFigures::build(sample());
    ASSERT_TRUE(figures);
    auto applied = figures->apply({c.changed});
    ASSERT_TRUE(applied) << c.label;
    EXPECT_FALSE(*applied) << c.label;
  }
  // A tree deeper than the amount walk follows is never carried forward.
  std::vector<FigureRow> chain;
  // Items 1 to 39 are headings and 40 is the one leaf, at depth 39, well below the depth of 32.
  // The build itself succeeds; the later edit of the leaf is what gets refused.
  for (std::int32_t id = 1; id <= 40; ++id) {
    chain.push_back(row(id, 1, id == 1 ? std::nullopt : std::optional(id - 1), 10000, 10000, id < 40, ""));
  }
  auto deep = BoqFigures::build(chain);
  ASSERT_TRUE(deep);
  chain.back().in.qty_s = 20000;
  auto applied = deep->apply({chain.back()});
  ASSERT_TRUE(applied);
  EXPECT_FALSE(*applied);
}

}  // namespace
}  // namespace kv::boq
