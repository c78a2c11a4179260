#pragma once
// The figures of a project's live items in view order, with everything the
// view and the patch derive from them: item amounts, bill tallies, the sums
// behind the contract totals and the duplicate BOQ IDs. Built once from all
// items; afterwards new quantities, rates, summary flags, variations and BOQ
// IDs of some items are applied at the cost of those items and their
// ancestors, with the same results as a build from scratch.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "domain/boq/amounts.hpp"
#include "domain/boq/records.hpp"
#include "base/result.hpp"

namespace kv::boq {

// What the figures need of one live item.
struct FigureRow {
  AmountInput in;
  std::string reference;
  std::int32_t sort = 0;
};

// Where a live item sits in its bill.
struct ItemPlace {
  std::int32_t id = 0;
  std::optional<std::int32_t> parent_id;
  std::int32_t sort = 0;
};
// Bill id → its live items in (sort, id) order.
using BillPlaces = std::unordered_map<std::int32_t, std::vector<ItemPlace>>;

class BoqFigures {
 public:
  // The rows in view order. Fails as item_amounts, bill_tallies and
  // line_sums fail.
  static Result<BoqFigures> build(std::vector<FigureRow> rows);

  // New values of rows already held. False when one of them is not held, has
  // another bill, parent or sort than held, or the tree is deeper than the
  // amounts can follow item by item (or loops): the figures must then be built
  // again. After false or a failure the figures are not to be used.
  Result<bool> apply(const std::vector<FigureRow>& changed);

  // The bills the items `ids` sat in or sit in now (`rows`: the live ones
  // among them, as they are now).
  std::vector<std::int32_t> touched_bills(const std::vector<FigureRow>& rows, const std::vector<std::int32_t>& ids) const;
  // The items `ids` are now exactly `rows` and the touched bills hold exactly
  // `places` (each of touched_bills): those bills are worked out again, their
  // other items from the rows held, the rest is kept. False, with nothing
  // changed, when a touched bill holds no row yet or is missing from
  // `places`, an item of one sits in an untouched bill or comes from nowhere,
  // a parent or sub-item crosses into an untouched bill, or the tree is too
  // deep for apply: the figures must then be built again.
  Result<bool> restructure(const std::vector<FigureRow>& rows, const std::vector<std::int32_t>& ids,
                           const BillPlaces& places);

  const AmountTable& amounts() const { return amounts_; }
  const std::unordered_map<std::int32_t, BillTally>& tallies() const { return tallies_; }
  const LineSums& sums() const { return sums_; }
  const DuplicateRefs& duplicates() const { return duplicates_; }
  std::size_t size() const { return rows_.size(); }
  // The rows held, in view order.
  const std::vector<FigureRow>& rows() const { return rows_; }

  // The row of a live item; null for any other id.
  const FigureRow* find(std::int32_t id) const;
  // The place of a live item in view order (find(id) must be non-null).
  std::uint32_t position(std::int32_t id) const { return position_.at(id); }

 private:
  void index_keys();
  void move_key(std::uint32_t at, const std::string& from, const std::string& to);
  void collect_duplicates();

  std::vector<FigureRow> rows_;
  std::unordered_map<std::int32_t, std::uint32_t> position_;
  std::unordered_map<std::int32_t, std::vector<std::uint32_t>> children_;  // positions, in view order
  bool shallow_ = false;  // every item has fewer ancestors than the amount walk follows, no loops
  AmountTable amounts_;
  std::unordered_map<std::int32_t, BillTally> tallies_;
  LineSums sums_;
  DuplicateRefs duplicates_;
  // Built on the first change of a BOQ ID: each key's positions as a list
  // linked through next_ and prev_ (in no order), and the keys that two or
  // more items share.
  struct KeyGroup {
    std::uint32_t head;
    std::uint32_t count;
  };
  void link_key(std::uint32_t at, std::string key);
  bool keys_indexed_ = false;
  std::unordered_map<std::string, KeyGroup> keys_;
  std::vector<std::uint32_t> next_, prev_;
  std::unordered_set<std::string> shared_;
};

}  // namespace kv::boq
