// An application's quantities held compactly by item position answer exactly
// what a plain map by id answers, value and scale, for every kind of row, and
// the certificate lines made from either are the same.
#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "domain/valuation/certificate.hpp"

namespace kv {
namespace {

// Gives the applied quantity, the certified quantity and their two amounts, in that order. "none"
// means no row and "-" a row without that amount, so neither can be taken for a zero.
std::string quantities_text(const std::optional<ItemQuantities>& q) {
  if (!q) return "none";
  auto opt = [](const std::optional<Decimal>& v) { return v ? v->to_plain_string() : std::string("-"); };
  return q->sub.to_plain_string() + " " + q->appr.to_plain_string() + " " + opt(q->sub_value) + " " +
         opt(q->appr_value);
}

// One step on both forms: a stored row, a row as given, or an erase.
struct QuantityStep {
  std::int32_t id;
  std::optional<ItemQuantities> given;  // none: erase
  bool stored = false;                  // put as the columns hold it (given at 4 and 2 places)
};

// Takes the integers as the columns hold them, quantities at four places and amounts at two.
// stored_row(10, 10000, 0, 123457) is item 10 with 1 applied, 0 certified, an applied amount of
// 1234.57 and no certified amount.
QuantityStep stored_row(std::int32_t id, std::int64_t sub_s, std::int64_t appr_s,
                        std::optional<std::int64_t> sub_c = std::nullopt,
                        std::optional<std::int64_t> appr_c = std::nullopt) {
  // An absent amount stays absent; made a zero, it would be a kept amount of 0.00.
  auto cents = [](std::optional<std::int64_t> c) {
    return c ? std::optional<Decimal>(Decimal::from_c(*c)) : std::nullopt;
  };
  return {id, ItemQuantities{Decimal::from_s(sub_s), Decimal::from_s(appr_s), cents(sub_c), cents(appr_c)}, true};
}

// Each case applies its steps to three forms: a map with an index of positions, one without, and a
// std::map as the reference. The first two are then compared with it, or with each other.
TEST(CompactQuantities, AnswerWhatAPlainMapAnswers) {
  constexpr std::int64_t kI32Max = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t kI32Min = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();
  // Its coefficient is past 64 bits, so it cannot be put as a stored column and has to be given as
  // a whole row.
  const Decimal huge = *Decimal::from_parts(static_cast<__int128>(kI64Max) * 1000, 4);
  const Decimal places8 = *parse_decimal("-0.00000001");
  // Item ids 10..15 in BOQ order 12, 10, 11, 13, 15, 14; 99 is not an item.
  const std::vector<std::int32_t> ids = {12, 10, 11, 13, 15, 14};
  struct Case {
    const char* what;
    std::vector<QuantityStep> steps;
  };
  // The order of the steps matters: small values come first and wide ones, amounts or unequal
  // columns follow, so a change of form has earlier rows to carry over. 2147483648, for instance,
  // is the first value past four bytes and arrives after a row of 3 and 3.
  const Case cases[] = {
      {"zero, negatives and equal columns", {stored_row(10, 0, 0), stored_row(11, -5, -5), stored_row(12, 12500, 12500)}},
      {"certified apart from applied after equal rows",
       {stored_row(10, 7, 7), stored_row(11, 8, 8), stored_row(12, 9, -9), stored_row(13, 1, 1)}},
      {"four-byte edges", {stored_row(10, kI32Max, kI32Min), stored_row(11, kI32Min, kI32Max)}},
      {"past four bytes after narrow rows",
       {stored_row(10, 3, 3), stored_row(11, kI32Max + 1, kI32Min - 1), stored_row(12, -4, 4), stored_row(13, 5, 6)}},
      {"eight-byte edges", {stored_row(10, kI64Max, kI64Min), stored_row(15, kI64Min, kI64Max)}},
      {"provisional sums' amounts", {stored_row(10, 10000, 0, 123457), stored_row(11, 0, 0, std::nullopt, -1),
                                     stored_row(12, 20000, 20000, 0, 0)}},
      {"an item not in the BOQ", {stored_row(99, 10000, 20000), stored_row(10, 1, 1)}},
      {"quantities at other places",
       {{10, ItemQuantities{Decimal(2), Decimal::from_s(1), {}, {}}}, {11, ItemQuantities{places8, places8, {}, {}}},
        {12, ItemQuantities{huge, -huge, {}, {}}}}},
      {"replaced both ways",
       {stored_row(10, 1, 1), stored_row(10, 1, 1, 500), stored_row(11, 2, 2, 700), stored_row(11, 3, 4),
        {12, ItemQuantities{Decimal(1), Decimal(1), {}, {}}}, stored_row(12, 6, 6)}},
      {"erased and put again",
       {stored_row(10, 1, 1), stored_row(11, 2, 2, 100), {10, std::nullopt}, {11, std::nullopt}, {99, std::nullopt},
        stored_row(11, 5, 5), {13, std::nullopt}}},
      {"no rows", {}},
  };
  const auto index = std::make_shared<const ItemIndex>(ids);
  std::vector<PricedItem> items;
  // Rates differ by item, 14.8140 for item 12, so a quantity matched to the wrong item changes the
  // lines. Items 14 and 13 each carry one of the two marks.
  for (std::int32_t id : ids) items.push_back({Decimal::from_s(12345 * id), id, id == 14, id == 13});
  const TermsPercentages pct{Decimal(10), Decimal(5), Decimal(), Decimal(), Decimal(15)};
  for (const Case& c : cases) {
    QuantityMap compact(index);
    QuantityMap plain;
    std::map<std::int32_t, ItemQuantities> model;
    for (const QuantityStep& step : c.steps) {
      // Erasing an id that has no row, such as 99 or 13, must leave all three forms as they were.
      if (!step.given) {
        compact.erase(step.id);
        plain.erase(step.id);
        model.erase(step.id);
        continue;
      }
      const ItemQuantities& q = *step.given;
      if (step.stored) {
        // The coefficient gives back the column's integer only because stored steps are made at
        // exactly four and two places.
        auto cents = [](const std::optional<Decimal>& v) {
          return v ? std::optional<std::int64_t>(std::int64_t(v->coefficient())) : std::nullopt;
        };
        compact.put_stored(step.id, std::int64_t(q.sub.coefficient()), std::int64_t(q.appr.coefficient()),
                           cents(q.sub_value), cents(q.appr_value));
      } else {
        compact.insert_or_assign(step.id, q);
      }
      plain.insert_or_assign(step.id, q);
      model.insert_or_assign(step.id, q);
    }
    EXPECT_EQ(compact.size(), model.size()) << c.what;
    std::map<std::int32_t, std::string> listed;
    // Collected by id, so the order in which the compact form yields its rows plays no part; the
    // number of rows is checked above.
    for (const auto& [id, q] : compact) listed.emplace(id, quantities_text(q));
    std::map<std::int32_t, std::string> expected;
    for (const auto& [id, q] : model) expected.emplace(id, quantities_text(q));
    EXPECT_EQ(listed, expected) << c.what;
    // Besides the BOQ items this asks for 99, which has a row in some cases though it is no item,
    // and for 0, which never has one.
    for (std::int32_t id : {10, 11, 12, 13, 14, 15, 99, 0}) {
      auto at = model.find(id);
      const std::string want = quantities_text(at == model.end() ? std::nullopt : std::optional(at->second));
      EXPECT_EQ(quantities_text(compact.find(id)), want) << c.what << " id " << id;
    }
    // Each item is looked up at its own position and at the next one, the last wrapping round to
    // 0. Item 12, at position 0, is also asked for at position 1, which belongs to item 10.
    for (std::size_t i = 0; i < ids.size(); ++i) {
      EXPECT_EQ(quantities_text(compact.find_at(i, ids[i])), quantities_text(plain.find(ids[i]))) << c.what;
      // A position that is not the item's own still finds it by id.
      EXPECT_EQ(quantities_text(compact.find_at((i + 1) % ids.size(), ids[i])), quantities_text(plain.find(ids[i])))
          << c.what;
    }
    PeriodInput a;
    a.status = "submitted";
    a.quantities = compact;
    // Copied from the first input, so the quantities are the only difference between the two.
    PeriodInput b = a;
    b.quantities = plain;
    // The pass without sums must come first, since the inputs hold on to their sums once these are
    // set.
    for (bool summed : {false, true}) {
      if (summed) {
        a.sums = value_sums(items, a.quantities);
        b.sums = value_sums(items, b.quantities);
        // Both forms must give sums or both refuse them; the lines are compared either way.
        ASSERT_EQ(a.sums.has_value(), b.sums.has_value()) << c.what;
      }
      for (Which basis : {Which::Sub, Which::Appr}) {
        const Lines x = lines_text(certificate_lines(items, {a}, 0, basis, pct, Decimal(100000)));
        const Lines y = lines_text(certificate_lines(items, {b}, 0, basis, pct, Decimal(100000)));
        EXPECT_EQ(std::tie(x.a, x.b, x.d, x.e, x.hc, x.j), std::tie(y.a, y.b, y.d, y.e, y.hc, y.j)) << c.what;
      }
    }
  }
}

// Ids packed closely and ids spread far apart find their positions alike.
TEST(ItemIndex, FindsEveryPositionAndNothingElse) {
  // Covers no ids, a single one, a close run out of order, ids far apart, and the two ends of the
  // 32-bit range.
  const std::vector<std::vector<std::int32_t>> cases = {
      {},
      {7},
      {5, 3, 4, 9},
      {1, 2'000'000'000, -2'000'000'000, 40},
      {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min()},
  };
  for (const auto& ids : cases) {
    const ItemIndex index(ids);
    ASSERT_EQ(index.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
      EXPECT_EQ(index.position(ids[i]), i);
      EXPECT_EQ(index.id_at(i), ids[i]);
      // The neighbours are worked out in 64 bits, because one past the largest 32-bit id would
      // overflow. Those out of range are skipped.
      for (std::int64_t near : {std::int64_t(ids[i]) - 1, std::int64_t(ids[i]) + 1}) {
        if (near < std::numeric_limits<std::int32_t>::min() || near > std::numeric_limits<std::int32_t>::max()) continue;
        // A neighbour may be an item itself, as 4 is next to both 3 and 5; only the others must be
        // missing.
        if (std::find(ids.begin(), ids.end(), near) == ids.end()) {
          EXPECT_EQ(index.position(std::int32_t(near)), std::nullopt);
        }
      }
    }
    // No list contains 6. In the third it falls in the gap between 5 and 9, and for the empty
    // index it is the only lookup made.
    EXPECT_EQ(index.position(6), std::nullopt);
  }
}

}  // namespace
}  // namespace kv
