/*
 * Holds the computed figures of a BOQ (item amounts, bill tallies, sums, duplicate BOQ IDs) and
 * moves them along with edits instead of computing everything again. `build` computes them all and
 * notes whether the outline is fit for stepwise updates. `apply` then takes the old share of each
 * changed row out, revalues the row and its ancestors, and puts the new share in; it answers
 * false, with nothing changed, when an edit does not fit that way. Rows keep their positions, so
 * `children_` and `keys_` refer to them by index.
 */
#include "domain/boq_figures.hpp"

#include <algorithm>

#include "domain/boq_outline.hpp"

namespace kv::boq {

namespace {

// The amount walk values summary items through their sub-items down to
// kMaxOutlineDepth; item by item that holds only while every item has fewer
// ancestors than this.
constexpr int kMaxShallowDepth = kMaxOutlineDepth - 2;

CommandError sum_too_large() { return CommandError::invalid("A sum of amounts is too large to compute."); }

Result<void> shift(Decimal& value, const Decimal& by, int sign) {
  auto moved = sign < 0 ? value.checked_sub(by) : value.checked_add(by);
  if (!moved) return fail(sum_too_large());
  value = *moved;
  return ok();
}

}  // namespace

Result<BoqFigures> BoqFigures::build(std::vector<FigureRow> rows) {
  BoqFigures f;
  f.rows_ = std::move(rows);
  std::vector<AmountInput> inputs;
  std::vector<std::pair<std::int32_t, std::string>> refs;
  inputs.reserve(f.rows_.size());
  refs.reserve(f.rows_.size());
  f.position_.reserve(f.rows_.size());
  for (std::uint32_t i = 0; i < f.rows_.size(); ++i) {
    const FigureRow& row = f.rows_[i];
    inputs.push_back(row.in);
    refs.emplace_back(row.in.id, row.reference);
    f.position_.emplace(row.in.id, i);
  }
  f.amounts_ = KV_TRY(item_amounts(inputs));
  f.tallies_ = KV_TRY(bill_tallies(inputs, f.amounts_));
  f.sums_ = KV_TRY(line_sums(inputs));
  f.duplicates_ = duplicate_refs(refs);

  // `emplace` skips an id already held, so fewer positions than rows means a repeated id, which
  // could not name one row.
  f.shallow_ = f.position_.size() == f.rows_.size();
  for (std::uint32_t i = 0; i < f.rows_.size(); ++i) {
    const auto& parent = f.rows_[i].in.parent_id;
    if (parent && f.position_.contains(*parent)) f.children_[*parent].push_back(i);
  }
  // Parents that form a ring also run past the limit here, so the walk up the parents in `apply`,
  // which has no limit of its own, ends for a shallow outline.
  for (std::uint32_t i = 0; i < f.rows_.size() && f.shallow_; ++i) {
    int depth = 0;
    for (const FigureRow* at = &f.rows_[i]; at->in.parent_id;) {
      const FigureRow* parent = f.find(*at->in.parent_id);
      if (!parent) break;
      if (++depth > kMaxShallowDepth) {
        f.shallow_ = false;
        break;
      }
      at = parent;
    }
  }
  return f;
}

const FigureRow* BoqFigures::find(std::int32_t id) const {
  auto at = position_.find(id);
  return at == position_.end() ? nullptr : &rows_[at->second];
}

Result<bool> BoqFigures::apply(const std::vector<FigureRow>& changed) {
  if (!shallow_) return false;
  // The last value of each id counts.
  std::vector<const FigureRow*> list;
  {
    std::unordered_set<std::int32_t> seen;
    for (auto it = changed.rbegin(); it != changed.rend(); ++it) {
      if (seen.insert(it->in.id).second) list.push_back(&*it);
    }
  }
  bool keys_move = false;
  for (const FigureRow* change : list) {
    const FigureRow* held = find(change->in.id);
    // A new item, or one whose bill, parent or sort moved, is refused before anything is written,
    // because `children_` and the row order are taken as fixed below.
    if (!held || held->in.bill_id != change->in.bill_id || held->in.parent_id != change->in.parent_id ||
        held->sort != change->sort) {
      return false;
    }
    keys_move = keys_move || duplicate_key(held->reference) != duplicate_key(change->reference);
  }
  // Must run before the rows are rewritten: the index is built from the references in `rows_`, and
  // `move_key` looks for a row under its old key.
  if (keys_move && !keys_indexed_) index_keys();

  std::vector<std::uint32_t> touched;
  for (const FigureRow* change : list) {
    const std::uint32_t at = position_.at(change->in.id);
    FigureRow& row = rows_[at];
    // Needs the old amount and the old summary flag, so it comes before `row.in` and `amounts_`
    // are overwritten. A bill of 500 whose item goes from 100 to 120 stands at 400 here and at 520
    // once the new amount is added.
    if (!row.in.is_summary) KV_CHECK(shift(tallies_[row.in.bill_id].amount, amounts_.at(row.in.id), -1));
    KV_CHECK(add_to_sums(sums_, row.in, -1));
    if (keys_move) move_key(at, duplicate_key(row.reference), duplicate_key(change->reference));
    row.in = change->in;
    row.reference = change->reference;
    KV_CHECK(add_to_sums(sums_, row.in, 1));
    touched.push_back(at);
  }

  // The changed items and their ancestors, deepest first.
  std::vector<std::pair<int, std::uint32_t>> walk;
  {
    std::unordered_set<std::uint32_t> seen;
    for (std::uint32_t start : touched) {
      std::vector<std::uint32_t> chain{start};
      for (const FigureRow* at = &rows_[start]; at->in.parent_id;) {
        auto parent = position_.find(*at->in.parent_id);
        if (parent == position_.end()) break;
        chain.push_back(parent->second);
        at = &rows_[parent->second];
      }
      const int depth = int(chain.size()) - 1;
      // An item two levels below its root gives depths 2, 1, 0 up the chain; an ancestor shared by
      // two changed items is entered once.
      for (std::size_t k = 0; k < chain.size(); ++k) {
        if (seen.insert(chain[k]).second) walk.emplace_back(depth - int(k), chain[k]);
      }
    }
  }
  // Children must be valued before their parents, as a summary item adds up what `amounts_` holds
  // for its children at that moment.
  std::sort(walk.begin(), walk.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [depth, at] : walk) {
    const AmountInput& item = rows_[at].in;
    Decimal value;
    if (item.is_summary) {
      if (auto kids = children_.find(item.id); kids != children_.end()) {
        for (std::uint32_t child : kids->second) KV_CHECK(shift(value, amounts_.at(rows_[child].in.id), 1));
      }
      value = value.round_dp(2, Rounding::HalfAwayFromZero);
    } else {
      value = KV_TRY(line_amount(item.qty_s, item.rate_s));
    }
    amounts_[item.id] = value;
  }
  for (std::uint32_t at : touched) {
    const AmountInput& item = rows_[at].in;
    if (!item.is_summary) KV_CHECK(shift(tallies_[item.bill_id].amount, amounts_.at(item.id), 1));
  }
  if (keys_move) collect_duplicates();
  return true;
}

void BoqFigures::index_keys() {
  for (std::uint32_t i = 0; i < rows_.size(); ++i) {
    std::string key = duplicate_key(rows_[i].reference);
    // Rows are visited in ascending order, which leaves each list sorted as the binary searches in
    // `move_key` need.
    if (!key.empty()) keys_[std::move(key)].push_back(i);
  }
  for (const auto& [key, at] : keys_) {
    if (at.size() >= 2) shared_.insert(key);
  }
  keys_indexed_ = true;
}

void BoqFigures::move_key(std::uint32_t at, const std::string& from, const std::string& to) {
  if (from == to) return;
  if (!from.empty()) {
    auto group = keys_.find(from);
    if (group != keys_.end()) {
      auto& list = group->second;
      auto found = std::lower_bound(list.begin(), list.end(), at);
      if (found != list.end() && *found == at) list.erase(found);
      if (list.size() < 2) shared_.erase(from);
      if (list.empty()) keys_.erase(group);
    }
  }
  if (!to.empty()) {
    auto& list = keys_[to];
    list.insert(std::lower_bound(list.begin(), list.end(), at), at);
    if (list.size() >= 2) shared_.insert(to);
  }
}

void BoqFigures::collect_duplicates() {
  std::vector<std::pair<std::uint32_t, const std::string*>> groups;
  groups.reserve(shared_.size());
  for (const std::string& key : shared_) groups.emplace_back(keys_.at(key).front(), &key);
  // A row has one key, so no two groups share a first position and the pointers never decide the
  // order: a group at rows 2 and 9 comes before one at 4 and 7.
  std::sort(groups.begin(), groups.end());
  duplicates_.clear();
  duplicates_.reserve(groups.size());
  for (const auto& [first, key] : groups) {
    std::vector<std::int32_t> ids;
    for (std::uint32_t at : keys_.at(*key)) ids.push_back(rows_[at].in.id);
    duplicates_.emplace_back(*key, std::move(ids));
  }
}

}  // namespace kv::boq
