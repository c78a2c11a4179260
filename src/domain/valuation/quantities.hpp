#pragma once
// The quantities to date of one application, item by item, held compactly:
// a row as the columns store it (quantities at four places, no kept amount)
// takes a whole number of ten-thousandths by the item's position in the BOQ,
// four bytes while it fits and eight otherwise; any other row (a kept amount,
// other places, an item the positions do not know) is held exactly as given.
// Every read answers the Decimals that were put in, at their own scale.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/decimal.hpp"

namespace kv {

// Applied and certified quantities to date of one item. A sum valued at an
// amount keeps that amount beside its quantity; the amount is its value.
struct ItemQuantities {
  Decimal sub;
  Decimal appr;
  std::optional<Decimal> sub_value;
  std::optional<Decimal> appr_value;
};

// The items' ids by position and each id's position: ids packed closely are
// looked up in a table by offset, others by a sorted search.
class ItemIndex {
 public:
  explicit ItemIndex(std::vector<std::int32_t> ids);

  std::size_t size() const { return ids_.size(); }
  std::int32_t id_at(std::size_t position) const { return ids_[position]; }
  // The position of `id`; none when it is not among the items.
  std::optional<std::size_t> position(std::int32_t id) const;
  // The bytes the index holds.
  std::size_t footprint() const;

 private:
  static constexpr std::uint32_t kAbsent = 0xFFFF'FFFF;
  std::vector<std::int32_t> ids_;
  std::int64_t low_ = 0;
  std::vector<std::uint32_t> by_offset_;                        // ids packed closely
  std::vector<std::pair<std::int32_t, std::uint32_t>> sorted_;  // otherwise
};

class QuantityMap {
 public:
  using value_type = std::pair<const std::int32_t, ItemQuantities>;

  QuantityMap() = default;
  // Held exactly, by id (no positions).
  QuantityMap(std::initializer_list<value_type> entries);
  // Empty, compact over the positions of `index`.
  explicit QuantityMap(std::shared_ptr<const ItemIndex> index) : index_(std::move(index)) {}

  // The item's quantities; none without a row.
  std::optional<ItemQuantities> find(std::int32_t id) const;
  // The same for the item of id `id` at `position` of the BOQ: without a
  // lookup when the positions are those of the index.
  std::optional<ItemQuantities> find_at(std::size_t position, std::int32_t id) const;
  // As find; throws std::out_of_range without a row.
  ItemQuantities at(std::int32_t id) const;

  // Puts or replaces the item's row.
  void insert_or_assign(std::int32_t id, const ItemQuantities& quantities);
  // A row as stored: ten-thousandths of each quantity, cents of each kept amount.
  void put_stored(std::int32_t id, std::int64_t sub_s, std::int64_t appr_s, std::optional<std::int64_t> sub_c,
                  std::optional<std::int64_t> appr_c);
  void erase(std::int32_t id);
  std::size_t size() const { return compact_rows_ + exact_.size(); }
  // The bytes the rows take (the index shared by every application apart).
  std::size_t footprint() const;

  // Every row, the compact ones in BOQ order first, then the others.
  class const_iterator {
   public:
    using value_type = QuantityMap::value_type;
    value_type operator*() const;
    const_iterator& operator++();
    bool operator==(const const_iterator& other) const { return position_ == other.position_ && exact_ == other.exact_; }

   private:
    friend class QuantityMap;
    const_iterator(const QuantityMap* map, bool at_end);
    void skip_absent();
    const QuantityMap* map_ = nullptr;
    std::size_t position_ = 0;
    std::unordered_map<std::int32_t, ItemQuantities>::const_iterator exact_;
  };
  const_iterator begin() const { return const_iterator(this, false); }
  const_iterator end() const { return const_iterator(this, true); }

 private:
  // Whole ten-thousandths by position, in four bytes each until one does not fit.
  struct Column {
    std::vector<std::int32_t> narrow;
    std::vector<std::int64_t> wide;
    bool is_wide = false;
    std::int64_t get(std::size_t position) const { return is_wide ? wide[position] : narrow[position]; }
    void set(std::size_t position, std::int64_t value);
    std::size_t footprint() const;
  };

  std::size_t positions() const { return present_.empty() ? 0 : index_->size(); }
  bool present(std::size_t position) const { return (present_[position / 64] >> (position % 64)) & 1; }
  ItemQuantities compact_at(std::size_t position) const;
  void put_compact(std::size_t position, std::int64_t sub_s, std::int64_t appr_s);
  void drop_compact(std::size_t position);

  std::shared_ptr<const ItemIndex> index_;
  std::vector<std::uint64_t> present_;  // a bit by position; empty until a compact row is put
  Column sub_;
  Column appr_;
  bool appr_is_sub_ = true;  // every certified quantity equals the applied one: appr_ holds nothing
  std::size_t compact_rows_ = 0;
  std::unordered_map<std::int32_t, ItemQuantities> exact_;
};

}  // namespace kv
