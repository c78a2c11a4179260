/*
 * Keeps each item's quantities in one of two places: columns indexed by BOQ position with a
 * presence bit, or the exact_ map keyed by id. ItemIndex supplies the positions. A write picks the
 * place and clears the other, so an id never has two rows and size() can add both counts. Reads
 * and iteration go through the columns first, then the map. The columns are allocated with the
 * first compact row, so a non-empty present_ also proves that index_ is set.
 */
#include "domain/valuation/quantities.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace kv {

namespace {

bool fits_int32(std::int64_t value) {
  return value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
}

// The ten-thousandths of a quantity held at exactly four places; none otherwise.
std::optional<std::int64_t> stored_s(const Decimal& value) {
  // The scale decides, not the value: 2.5 at one place is refused although it equals 2.5000,
  // because the columns would give it back at four places.
  if (value.scale() != 4) return std::nullopt;
  const __int128 c = value.coefficient();
  if (c < std::numeric_limits<std::int64_t>::min() || c > std::numeric_limits<std::int64_t>::max()) return std::nullopt;
  return static_cast<std::int64_t>(c);
}

}  // namespace

ItemIndex::ItemIndex(std::vector<std::int32_t> ids) : ids_(std::move(ids)) {
  if (ids_.empty()) return;
  const auto [low, high] = std::minmax_element(ids_.begin(), ids_.end());
  // Widened before subtracting, since the distance between two 32-bit ids may not fit in 32 bits.
  const std::int64_t span = std::int64_t(*high) - *low + 1;
  // The table may have two slots per id plus 1024. A hundred ids may span 1224; the two ids 1 and
  // 5000 span 5000, above 1028, and go to the sorted pairs.
  if (span <= 2 * std::int64_t(ids_.size()) + 1024) {
    low_ = *low;
    by_offset_.assign(std::size_t(span), kAbsent);
    // Ids are expected to be distinct: a repeated one would leave only its later position in the
    // slot.
    for (std::size_t i = 0; i < ids_.size(); ++i) by_offset_[std::size_t(ids_[i] - low_)] = std::uint32_t(i);
    return;
  }
  sorted_.reserve(ids_.size());
  for (std::size_t i = 0; i < ids_.size(); ++i) sorted_.emplace_back(ids_[i], std::uint32_t(i));
  std::sort(sorted_.begin(), sorted_.end());
}

std::optional<std::size_t> ItemIndex::position(std::int32_t id) const {
  if (!by_offset_.empty()) {
    const std::int64_t offset = std::int64_t(id) - low_;
    if (offset < 0 || offset >= std::int64_t(by_offset_.size())) return std::nullopt;
    const std::uint32_t at = by_offset_[std::size_t(offset)];
    if (at == kAbsent) return std::nullopt;
    return at;
  }
  // Position 0 is the smallest there is, so the bound lands on the id's own pair if it has one.
  auto at = std::lower_bound(sorted_.begin(), sorted_.end(), std::pair<std::int32_t, std::uint32_t>(id, 0));
  if (at == sorted_.end() || at->first != id) return std::nullopt;
  return at->second;
}

std::size_t ItemIndex::footprint() const {
  return sizeof(*this) + ids_.capacity() * sizeof(std::int32_t) + by_offset_.capacity() * sizeof(std::uint32_t) +
         sorted_.capacity() * sizeof(sorted_[0]);
}

void QuantityMap::Column::set(std::size_t position, std::int64_t value) {
  if (!is_wide && fits_int32(value)) {
    narrow[position] = std::int32_t(value);
    return;
  }
  // The first value beyond 32 bits moves the whole column over, and it stays wide afterwards. A
  // quantity of 214748.3648 does this, being held as 2147483648.
  if (!is_wide) {
    wide.assign(narrow.begin(), narrow.end());
    narrow = {};
    is_wide = true;
  }
  wide[position] = value;
}

std::size_t QuantityMap::Column::footprint() const {
  return narrow.capacity() * sizeof(std::int32_t) + wide.capacity() * sizeof(std::int64_t);
}

QuantityMap::QuantityMap(std::initializer_list<value_type> entries) : exact_(entries.begin(), entries.end()) {}

ItemQuantities QuantityMap::compact_at(std::size_t position) const {
  const std::int64_t sub = sub_.get(position);
  // While appr_is_sub_ holds, appr_ is empty and must not be read. Rows with kept amounts are not
  // put in the columns, hence the two empty values.
  return ItemQuantities{Decimal::from_s(sub), Decimal::from_s(appr_is_sub_ ? sub : appr_.get(position)), std::nullopt,
                        std::nullopt};
}

std::optional<ItemQuantities> QuantityMap::find(std::int32_t id) const {
  if (!present_.empty()) {
    if (auto position = index_->position(id); position && present(*position)) return compact_at(*position);
  }
  if (exact_.empty()) return std::nullopt;
  auto at = exact_.find(id);
  if (at == exact_.end()) return std::nullopt;
  return at->second;
}

std::optional<ItemQuantities> QuantityMap::find_at(std::size_t position, std::int32_t id) const {
  // The caller's position counts only if the index has this id there; otherwise the search by id
  // takes over.
  if (present_.empty() || position >= index_->size() || index_->id_at(position) != id) return find(id);
  if (present(position)) return compact_at(position);
  // A clear bit does not mean there is no row, as it may be held exactly.
  if (exact_.empty()) return std::nullopt;
  auto at = exact_.find(id);
  if (at == exact_.end()) return std::nullopt;
  return at->second;
}

ItemQuantities QuantityMap::at(std::int32_t id) const {
  std::optional<ItemQuantities> found = find(id);
  if (!found) throw std::out_of_range("no quantities for the item");
  return *found;
}

void QuantityMap::put_compact(std::size_t position, std::int64_t sub_s, std::int64_t appr_s) {
  if (present_.empty()) {
    const std::size_t n = index_->size();
    // One bit per item, rounded up to whole words: 130 items take 3.
    present_.assign((n + 63) / 64, 0);
    sub_.narrow.assign(n, 0);
  }
  sub_.set(position, sub_s);
  // The copy is taken after sub_ has this row, so both columns have the same length and width; the
  // certified figure then overwrites its own slot.
  if (appr_is_sub_ && appr_s != sub_s) {
    appr_ = sub_;  // every row so far has equal columns
    appr_is_sub_ = false;
  }
  if (!appr_is_sub_) appr_.set(position, appr_s);
  // Counted only when the bit is new, so replacing a row leaves the size unchanged.
  if (!present(position)) {
    present_[position / 64] |= std::uint64_t(1) << (position % 64);
    ++compact_rows_;
  }
}

void QuantityMap::drop_compact(std::size_t position) {
  if (present_.empty() || !present(position)) return;
  // Clearing the bit is enough: the old numbers stay in the columns but are not read until
  // put_compact writes over them.
  present_[position / 64] &= ~(std::uint64_t(1) << (position % 64));
  --compact_rows_;
}

void QuantityMap::insert_or_assign(std::int32_t id, const ItemQuantities& quantities) {
  const std::optional<std::size_t> position = index_ ? index_->position(id) : std::nullopt;
  const std::optional<std::int64_t> sub = stored_s(quantities.sub);
  const std::optional<std::int64_t> appr = stored_s(quantities.appr);
  // One failed condition sends the whole row to exact_, even if the other quantity would fit the
  // columns.
  if (position && sub && appr && !quantities.sub_value && !quantities.appr_value) {
    if (!exact_.empty()) exact_.erase(id);
    put_compact(*position, *sub, *appr);
    return;
  }
  if (position) drop_compact(*position);
  exact_.insert_or_assign(id, quantities);
}

void QuantityMap::put_stored(std::int32_t id, std::int64_t sub_s, std::int64_t appr_s,
                             std::optional<std::int64_t> sub_c, std::optional<std::int64_t> appr_c) {
  // The usual row goes straight into the columns without building Decimals; a kept amount or an
  // unknown id takes the longer way below.
  if (!sub_c && !appr_c && index_) {
    if (const std::optional<std::size_t> position = index_->position(id)) {
      if (!exact_.empty()) exact_.erase(id);
      put_compact(*position, sub_s, appr_s);
      return;
    }
  }
  auto cents = [](const std::optional<std::int64_t>& c) {
    return c ? std::optional<Decimal>(Decimal::from_c(*c)) : std::nullopt;
  };
  insert_or_assign(id, ItemQuantities{Decimal::from_s(sub_s), Decimal::from_s(appr_s), cents(sub_c), cents(appr_c)});
}

void QuantityMap::erase(std::int32_t id) {
  if (!present_.empty()) {
    if (auto position = index_->position(id)) drop_compact(*position);
  }
  exact_.erase(id);
}

std::size_t QuantityMap::footprint() const {
  // The map's share is an estimate that allows two pointers of overhead per row.
  return sizeof(*this) + present_.capacity() * sizeof(std::uint64_t) + sub_.footprint() + appr_.footprint() +
         exact_.size() * (sizeof(value_type) + 2 * sizeof(void*)) + exact_.bucket_count() * sizeof(void*);
}

QuantityMap::const_iterator::const_iterator(const QuantityMap* map, bool at_end)
    : map_(map), position_(at_end ? map->positions() : 0), exact_(at_end ? map->exact_.end() : map->exact_.begin()) {
  skip_absent();
}

void QuantityMap::const_iterator::skip_absent() {
  while (position_ < map_->positions() && !map_->present(position_)) ++position_;
}

QuantityMap::value_type QuantityMap::const_iterator::operator*() const {
  // Compact rows are built on the spot, which is why the operator returns a value and not a
  // reference. Do not change the map during a walk, since that can shift positions() or invalidate
  // exact_.
  if (position_ < map_->positions()) return {map_->index_->id_at(position_), map_->compact_at(position_)};
  return *exact_;
}

QuantityMap::const_iterator& QuantityMap::const_iterator::operator++() {
  if (position_ < map_->positions()) {
    ++position_;
    skip_absent();
  } else {
    ++exact_;
  }
  return *this;
}

}  // namespace kv
