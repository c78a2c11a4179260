#include "domain/boq/figures.hpp"

#include <algorithm>

#include "domain/boq/outline.hpp"

namespace kv::boq {

namespace {

// The amount walk values summary items through their sub-items down to
// kMaxOutlineDepth; item by item that holds only while every item has fewer
// ancestors than this.
constexpr int kMaxShallowDepth = kMaxOutlineDepth - 2;

CommandError sum_too_large() { return sum_too_large_error(); }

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

  f.shallow_ = f.position_.size() == f.rows_.size();
  for (std::uint32_t i = 0; i < f.rows_.size(); ++i) {
    const auto& parent = f.rows_[i].in.parent_id;
    if (parent && f.position_.contains(*parent)) f.children_[*parent].push_back(i);
  }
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
  // Each change against its held row. Only a change of quantity, rate,
  // summary flag or variation moves an amount; a BOQ ID alone moves only the
  // duplicate keys.
  struct Step {
    const FigureRow* change;
    std::uint32_t at;
    bool figures;
    std::string from, to;  // duplicate keys, when they differ
  };
  std::vector<Step> steps;
  steps.reserve(list.size());
  bool keys_move = false;
  for (const FigureRow* change : list) {
    auto found = position_.find(change->in.id);
    if (found == position_.end()) return false;
    const FigureRow& held = rows_[found->second];
    if (held.in.bill_id != change->in.bill_id || held.in.parent_id != change->in.parent_id ||
        held.sort != change->sort) {
      return false;
    }
    Step step{change, found->second, false, {}, {}};
    step.figures = held.in.qty_s != change->in.qty_s || held.in.rate_s != change->in.rate_s ||
                   held.in.is_summary != change->in.is_summary || held.in.variation_id != change->in.variation_id;
    if (held.reference != change->reference) {
      step.from = duplicate_key(held.reference);
      step.to = duplicate_key(change->reference);
      keys_move = keys_move || step.from != step.to;
    }
    steps.push_back(std::move(step));
  }
  if (keys_move && !keys_indexed_) index_keys();

  std::vector<std::uint32_t> touched;
  for (const Step& step : steps) {
    FigureRow& row = rows_[step.at];
    if (step.figures) {
      if (!row.in.is_summary) KV_CHECK(shift(tallies_[row.in.bill_id].amount, amounts_.at(row.in.id), -1));
      KV_CHECK(add_to_sums(sums_, row.in, -1));
      row.in = step.change->in;
      KV_CHECK(add_to_sums(sums_, row.in, 1));
      touched.push_back(step.at);
    }
    if (keys_move) move_key(step.at, step.from, step.to);
    row.reference = step.change->reference;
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
      for (std::size_t k = 0; k < chain.size(); ++k) {
        if (seen.insert(chain[k]).second) walk.emplace_back(depth - int(k), chain[k]);
      }
    }
  }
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

namespace {
constexpr std::uint32_t kNoPosition = UINT32_MAX;
}  // namespace

void BoqFigures::link_key(std::uint32_t at, std::string key) {
  auto [group, fresh] = keys_.try_emplace(std::move(key), KeyGroup{at, 0});
  KeyGroup& g = group->second;
  next_[at] = fresh ? kNoPosition : g.head;
  prev_[at] = kNoPosition;
  if (!fresh) prev_[g.head] = at;
  g.head = at;
  if (++g.count == 2) shared_.insert(group->first);
}

void BoqFigures::index_keys() {
  next_.assign(rows_.size(), kNoPosition);
  prev_.assign(rows_.size(), kNoPosition);
  keys_.reserve(rows_.size());
  for (std::uint32_t i = 0; i < rows_.size(); ++i) {
    std::string key = duplicate_key(rows_[i].reference);
    if (!key.empty()) link_key(i, std::move(key));
  }
  keys_indexed_ = true;
}

void BoqFigures::move_key(std::uint32_t at, const std::string& from, const std::string& to) {
  if (from == to) return;
  if (!from.empty()) {
    auto group = keys_.find(from);
    if (group != keys_.end()) {
      KeyGroup& g = group->second;
      if (prev_[at] != kNoPosition) next_[prev_[at]] = next_[at];
      else g.head = next_[at];
      if (next_[at] != kNoPosition) prev_[next_[at]] = prev_[at];
      if (--g.count < 2) shared_.erase(from);
      if (g.count == 0) keys_.erase(group);
    }
  }
  if (!to.empty()) link_key(at, to);
}

void BoqFigures::collect_duplicates() {
  // Each shared key with its positions in view order, the groups in the
  // order of their first item.
  std::vector<std::pair<std::vector<std::uint32_t>, const std::string*>> groups;
  groups.reserve(shared_.size());
  for (const std::string& key : shared_) {
    std::vector<std::uint32_t> at;
    for (std::uint32_t p = keys_.at(key).head; p != kNoPosition; p = next_[p]) at.push_back(p);
    std::sort(at.begin(), at.end());
    groups.emplace_back(std::move(at), &key);
  }
  std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.first.front() < b.first.front(); });
  duplicates_.clear();
  duplicates_.reserve(groups.size());
  for (const auto& [positions, key] : groups) {
    std::vector<std::int32_t> ids;
    ids.reserve(positions.size());
    for (std::uint32_t at : positions) ids.push_back(rows_[at].in.id);
    duplicates_.emplace_back(*key, std::move(ids));
  }
}

}  // namespace kv::boq
