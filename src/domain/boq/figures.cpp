/*
 * Holds a bill of quantities' rows together with their amounts, bill tallies, contract sums and
 * duplicate BOQ IDs, and keeps these in step without recomputing everything. build derives them
 * all from the rows; apply then takes edits that leave items in place, and restructure replaces
 * the rows of the bills whose items were added, removed or moved. Both answer false, with nothing
 * changed, for a case they do not handle. The lookup tables store positions in rows_, so any step
 * that shifts rows must renumber position_ and children_ and drop the duplicate-key index.
 */
#include "domain/boq/figures.hpp"

#include <algorithm>

#include "domain/boq/outline.hpp"

namespace kv::boq {

namespace {

// The amount walk values summary items through their sub-items down to
// kMaxOutlineDepth; item by item that holds only while every item has fewer
// ancestors than this.
constexpr int kMaxShallowDepth = kMaxOutlineDepth - 2;

CommandError figures_sum_too_large() { return sum_too_large_error(); }

// Adds or, for a negative sign, subtracts with a range check; on overflow `value` keeps what it
// held.
Result<void> shift(Decimal& value, const Decimal& by, int sign) {
  auto moved = sign < 0 ? value.checked_sub(by) : value.checked_add(by);
  if (!moved) return fail(figures_sum_too_large());
  value = *moved;
  return ok();
}

}  // namespace

// The order of `rows` is kept as the view order, and a row's index in it is the position that the
// other tables refer to. Amounts come before tallies, because the tallies are summed from them.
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

  // emplace keeps the first row of an id, so a repeated id leaves position_ smaller than rows_.
  // shallow_ is then false, and apply and restructure decline to work on these rows.
  f.shallow_ = f.position_.size() == f.rows_.size();
  for (std::uint32_t i = 0; i < f.rows_.size(); ++i) {
    // A parent that is not among the rows is ignored, as in item_amounts. Positions are added in
    // ascending order, so sub-items stay in view order.
    const auto& parent = f.rows_[i].in.parent_id;
    if (parent && f.position_.contains(*parent)) f.children_[*parent].push_back(i);
  }
  for (std::uint32_t i = 0; i < f.rows_.size() && f.shallow_; ++i) {
    int depth = 0;
    // Climbs from each row to its top ancestor. With a limit of 30, a row with 30 ancestors passes
    // and one with 31 does not; a loop in the parent links also runs past the limit, so the climb
    // ends.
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

// The pointer leads into rows_, so it must not be kept across restructure, which can insert, erase
// and overwrite rows.
const FigureRow* BoqFigures::find(std::int32_t id) const {
  auto at = position_.find(id);
  return at == position_.end() ? nullptr : &rows_[at->second];
}

// Works in two passes: the first compares all changes with the held rows and can still answer
// false, the second writes. An unknown id, or a new bill, parent or sort, is declined in the first
// pass, before any member is altered.
Result<bool> BoqFigures::apply(const std::vector<FigureRow>& changed) {
  if (!shallow_) return false;
  // The last value of each id counts.
  std::vector<const FigureRow*> list;
  {
    std::unordered_set<std::int32_t> seen;
    // Walking backwards makes the first sighting of an id its last value, so earlier entries for
    // the same id are skipped.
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
    // The keys are worked out only when the BOQ ID text differs, and the groups need touching only
    // when the two keys differ as well.
    if (held.reference != change->reference) {
      step.from = duplicate_key(held.reference);
      step.to = duplicate_key(change->reference);
      keys_move = keys_move || step.from != step.to;
    }
    steps.push_back(std::move(step));
  }
  // The index has to be built while rows_ still holds the old references, since move_key looks for
  // each item in the group of its old key.
  if (keys_move && !keys_indexed_) index_keys();

  std::vector<std::uint32_t> touched;
  for (const Step& step : steps) {
    FigureRow& row = rows_[step.at];
    if (step.figures) {
      // The old amount leaves the tally while row.in and amounts_ still hold the old values; the
      // new one is added after the walk. With a tally of 100, an item going from 2 × 10 to 3 × 10
      // takes it to 80 and then to 110. Summary items are not part of the tally.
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
      // The climb ends because shallow_ rules out loops and apply never changes a parent.
      for (const FigureRow* at = &rows_[start]; at->in.parent_id;) {
        auto parent = position_.find(*at->in.parent_id);
        if (parent == position_.end()) break;
        chain.push_back(parent->second);
        at = &rows_[parent->second];
      }
      // Depth counts from the top ancestor, so a shared ancestor gets the same depth from each
      // chain and needs to be listed once. A chain of three items gives the changed item 2, its
      // parent 1 and the top 0.
      const int depth = int(chain.size()) - 1;
      for (std::size_t k = 0; k < chain.size(); ++k) {
        if (seen.insert(chain[k]).second) walk.emplace_back(depth - int(k), chain[k]);
      }
    }
  }
  // A summary item reads its sub-items' amounts from amounts_, so these must be renewed before it
  // is.
  std::sort(walk.begin(), walk.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [depth, at] : walk) {
    const AmountInput& item = rows_[at].in;
    Decimal value;
    if (item.is_summary) {
      if (auto kids = children_.find(item.id); kids != children_.end()) {
        // All sub-items are summed again, the unchanged ones from their stored amounts, rather
        // than adjusting the old sum by a difference.
        for (std::uint32_t child : kids->second) KV_CHECK(shift(value, amounts_.at(rows_[child].in.id), 1));
      }
      value = value.round_dp(2, Rounding::HalfAwayFromZero);
    } else {
      value = KV_TRY(line_amount(item.qty_s, item.rate_s));
    }
    amounts_[item.id] = value;
  }
  // The flag is read from the new row, so an item turned into a summary has left its tally for
  // good, and one that stopped being a summary enters it here.
  for (std::uint32_t at : touched) {
    const AmountInput& item = rows_[at].in;
    if (!item.is_summary) KV_CHECK(shift(tallies_[item.bill_id].amount, amounts_.at(item.id), 1));
  }
  if (keys_move) collect_duplicates();
  return true;
}

// Takes the bills where the ids are held now as well as those the new rows name: an item moving
// from bill 3 to bill 5 yields both. The result is sorted and free of repeats.
std::vector<std::int32_t> BoqFigures::touched_bills(const std::vector<FigureRow>& rows,
                                                   const std::vector<std::int32_t>& ids) const {
  std::vector<std::int32_t> bills;
  for (std::int32_t id : ids) {
    if (const FigureRow* held = find(id)) bills.push_back(held->in.bill_id);
  }
  for (const FigureRow& row : rows) bills.push_back(row.in.bill_id);
  std::sort(bills.begin(), bills.end());
  bills.erase(std::unique(bills.begin(), bills.end()), bills.end());
  return bills;
}

// `ids` names the items written, `rows` gives the new values of those that remain, and `places`
// lists each touched bill's items in their new order. An id without a row counts as removed. New
// rows and figures are prepared in local variables, so a false answer or a failure leaves the
// members as they were.
Result<bool> BoqFigures::restructure(const std::vector<FigureRow>& rows, const std::vector<std::int32_t>& ids,
                                     const BillPlaces& places) {
  if (!shallow_) return false;
  std::unordered_set<std::int32_t> written(ids.begin(), ids.end());
  std::unordered_map<std::int32_t, const FigureRow*> fresh;  // the last value of each id counts
  for (const FigureRow& row : rows) {
    if (!written.count(row.in.id)) return false;
    fresh[row.in.id] = &row;
  }
  // The bills touched, each with the span of its rows held.
  std::unordered_map<std::int32_t, std::pair<std::uint32_t, std::uint32_t>> spans;
  for (std::int32_t bill : touched_bills(rows, ids)) {
    if (!places.count(bill)) return false;
    // UINT32_MAX marks a bill for which no row has been found yet. Rows at positions 4 to 6 give
    // the span 4 to 7, its end being one past the last row.
    spans.emplace(bill, std::pair<std::uint32_t, std::uint32_t>{UINT32_MAX, 0});
  }
  for (std::uint32_t i = 0; i < rows_.size(); ++i) {
    auto span = spans.find(rows_[i].in.bill_id);
    if (span == spans.end()) continue;
    if (span->second.first == UINT32_MAX) span->second.first = i;
    span->second.second = i + 1;
  }
  std::size_t kept = 0;  // rows held in the touched bills and not written
  for (const auto& [bill, span] : spans) {
    // A bill without held rows has no position at which its new rows could go in.
    if (span.first == UINT32_MAX) return false;
    for (std::uint32_t i = span.first; i < span.second; ++i) kept += !written.count(rows_[i].in.id);
  }
  // Each touched bill's rows as they are now, in view order.
  std::unordered_map<std::int32_t, std::vector<FigureRow>> segments;
  std::size_t from_fresh = 0, from_held = 0;
  for (const auto& [bill, span] : spans) {
    std::vector<FigureRow>& segment = segments[bill];
    const std::vector<ItemPlace>& list = places.at(bill);
    segment.reserve(list.size());
    // Values come from the written row if there is one, else from the held row, while bill, parent
    // and sort are set from the place list. An unwritten item may come from another touched bill,
    // but a written id without a new row must not be listed.
    for (const ItemPlace& place : list) {
      FigureRow row;
      if (auto now = fresh.find(place.id); now != fresh.end()) {
        if (now->second->in.bill_id != bill) return false;
        row = *now->second;
        ++from_fresh;
      } else {
        const FigureRow* held = find(place.id);
        if (!held || written.count(place.id) || !spans.count(held->in.bill_id)) return false;
        row = *held;
        ++from_held;
      }
      row.in.bill_id = bill;
      row.in.parent_id = place.parent_id;
      row.sort = place.sort;
      segment.push_back(std::move(row));
    }
  }
  // Both counts must agree, so that no row is lost or invented: with 5 rows held and 2 of them
  // written, 3 held rows have to turn up in the place lists.
  if (from_fresh != fresh.size() || from_held != kept) return false;
  std::vector<AmountInput> inputs;
  std::unordered_set<std::int32_t> inside;
  for (auto& [bill, segment] : segments) {
    for (const FigureRow& row : segment) {
      inputs.push_back(row.in);
      inside.insert(row.in.id);
    }
  }
  // The tree of the touched bills stays inside them, and shallow.
  for (const AmountInput& in : inputs) {
    if (in.parent_id && !inside.count(*in.parent_id)) return false;
  }
  for (const auto& [bill, span] : spans) {
    for (std::uint32_t i = span.first; i < span.second; ++i) {
      auto kids = children_.find(rows_[i].in.id);
      if (kids == children_.end()) continue;
      // A sub-item that stays in an untouched bill would lose its link when the parent's entry in
      // children_ is erased below, so such a tree is declined.
      for (std::uint32_t child : kids->second) {
        if (!spans.count(rows_[child].in.bill_id) && !written.count(rows_[child].in.id)) return false;
      }
    }
  }
  {
    std::unordered_map<std::int32_t, std::optional<std::int32_t>> parent_of;
    for (const AmountInput& in : inputs) parent_of.emplace(in.id, in.parent_id);
    for (const AmountInput& in : inputs) {
      int depth = 0;
      // The lookup finds each parent because the check above made sure that all of them are among
      // the inputs. The depth limit also ends a loop in the new links.
      for (std::optional<std::int32_t> up = in.parent_id; up; up = parent_of.at(*up)) {
        if (++depth > kMaxShallowDepth) return false;
      }
    }
  }
  AmountTable amounts = KV_TRY(item_amounts(inputs));
  auto tallies = KV_TRY(bill_tallies(inputs, amounts));
  // Adjusts a copy of the contract sums by taking out the old rows and putting in the new ones;
  // sums_ itself is replaced only once this has succeeded.
  LineSums sums = sums_;
  for (const auto& [bill, span] : spans) {
    for (std::uint32_t i = span.first; i < span.second; ++i) KV_CHECK(add_to_sums(sums, rows_[i].in, -1));
  }
  for (const AmountInput& in : inputs) KV_CHECK(add_to_sums(sums, in, 1));

  // The duplicate BOQ IDs stay as they are when the touched bills list the
  // same items with an ID in the same order.
  bool same_refs = true;
  {
    // Both lists are gathered bill by bill in the same order, so they can be compared pairwise.
    // Items without a BOQ ID are left out, and adding or removing those does not cause a recount.
    std::vector<std::pair<std::int32_t, const std::string*>> before, after;
    for (const auto& [bill, span] : spans) {
      for (std::uint32_t i = span.first; i < span.second; ++i) {
        if (!rows_[i].reference.empty()) before.emplace_back(rows_[i].in.id, &rows_[i].reference);
      }
      for (const FigureRow& row : segments.at(bill)) {
        if (!row.reference.empty()) after.emplace_back(row.in.id, &row.reference);
      }
    }
    same_refs = before.size() == after.size() &&
                std::equal(before.begin(), before.end(), after.begin(),
                           [](const auto& x, const auto& y) { return x.first == y.first && *x.second == *y.second; });
  }

  // Nothing can fail from here on.
  for (const auto& [bill, span] : spans) {
    // Old entries go first, so that removed items leave nothing behind and the sub-item lists
    // rebuilt below do not hold a child twice.
    for (std::uint32_t i = span.first; i < span.second; ++i) {
      amounts_.erase(rows_[i].in.id);
      position_.erase(rows_[i].in.id);
      children_.erase(rows_[i].in.id);
    }
    tallies_.erase(bill);
  }
  for (auto& [id, value] : amounts) amounts_[id] = value;
  for (auto& [bill, tally] : tallies) tallies_[bill] = tally;
  sums_ = std::move(sums);

  // The spans in view order; a row outside them moves by the growth of those before it.
  struct Span {
    std::uint32_t begin, end;
    std::int32_t bill;
  };
  std::vector<Span> order;
  for (const auto& [bill, span] : spans) order.push_back({span.first, span.second, bill});
  std::sort(order.begin(), order.end(), [](const Span& x, const Span& y) { return x.begin < y.begin; });
  // Gives the new position of a row outside the spans, or of a span's start. If the span 0 to 3
  // grows to 5 rows, old position 10 becomes 12; a span that ends after `at` adds nothing.
  auto moved_to = [&](std::uint32_t at) {
    std::int64_t shift = 0;
    for (const Span& span : order) {
      if (span.end > at) break;
      shift += std::int64_t(segments.at(span.bill).size()) - std::int64_t(span.end - span.begin);
    }
    return std::uint32_t(std::int64_t(at) + shift);
  };
  bool shifts = false;
  for (const Span& span : order) shifts = shifts || segments.at(span.bill).size() != span.end - span.begin;
  // Lists still in children_ belong to parents outside the touched bills, and their positions are
  // stale as soon as a span changes size.
  if (shifts) {
    for (auto& [parent, kids] : children_) {
      for (std::uint32_t& child : kids) child = moved_to(child);
    }
  }
  // Going from the last span to the first keeps the begin and end of the spans still to come valid
  // while rows are inserted or erased. Moving rows out of a segment leaves its size unchanged,
  // which moved_to and the loops below rely on.
  for (auto span = order.rbegin(); span != order.rend(); ++span) {
    std::vector<FigureRow>& segment = segments.at(span->bill);
    const std::uint32_t old_size = span->end - span->begin;
    const std::uint32_t common = std::min<std::uint32_t>(old_size, std::uint32_t(segment.size()));
    for (std::uint32_t k = 0; k < common; ++k) rows_[span->begin + k] = std::move(segment[k]);
    if (segment.size() > old_size) {
      rows_.insert(rows_.begin() + span->end, std::make_move_iterator(segment.begin() + old_size),
                   std::make_move_iterator(segment.end()));
    } else if (segment.size() < old_size) {
      rows_.erase(rows_.begin() + span->begin + common, rows_.begin() + span->end);
    }
  }
  // When a span has changed size, the rows behind it have moved too, so renumbering runs to the
  // end; otherwise it can stop at the last span.
  const std::uint32_t last = shifts ? std::uint32_t(rows_.size()) : order.back().end;
  for (std::uint32_t i = order.front().begin; i < last; ++i) position_[rows_[i].in.id] = i;
  // The sub-items of the touched bills' items, all of them in those bills.
  for (const Span& span : order) {
    const std::uint32_t begin = moved_to(span.begin);
    for (std::uint32_t i = begin; i < begin + segments.at(span.bill).size(); ++i) {
      const auto& parent = rows_[i].in.parent_id;
      if (parent) children_[*parent].push_back(i);
    }
  }
  if (!same_refs) {
    std::vector<std::pair<std::int32_t, std::string>> refs;
    refs.reserve(rows_.size());
    for (const FigureRow& row : rows_) refs.emplace_back(row.in.id, row.reference);
    duplicates_ = duplicate_refs(refs);
  }
  // The key index is made of positions that may now be wrong. It is emptied here, and apply builds
  // it again when a duplicate key next changes.
  keys_indexed_ = false;
  keys_.clear();
  next_.clear();
  prev_.clear();
  shared_.clear();
  return true;
}

namespace {
// Marks the end of a key's linked list, in either direction.
constexpr std::uint32_t kNoPosition = UINT32_MAX;
}  // namespace

// Puts the position at the head of its key's list, so linking needs no search, but the list is not
// in view order: linking 3 and then 8 gives 8, 3. A key enters shared_ when its second item
// arrives.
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
    // Rows with an empty key are never linked, so they cannot count as duplicates of each other.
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
      // Closes the gap between the neighbours, or moves the head on when the item was first. A
      // group falling from 2 items to 1 leaves shared_, and an empty group leaves keys_.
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
    // Link order depends on the history of edits, so positions are sorted to restore view order.
    // Each group here has at least two of them, which makes the front() in the next sort valid.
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
