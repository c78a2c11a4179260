#pragma once
// A register row's values by column key: the pairs side by side, kept sorted
// by key in byte order (the order of a std::map of texts, and so of every
// JSON object written from them), so that a row of a dozen values takes one
// allocation instead of a node each.
#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kv {

class RegisterValues {
 public:
  using value_type = std::pair<std::string, std::string>;
  using iterator = std::vector<value_type>::iterator;
  using const_iterator = std::vector<value_type>::const_iterator;

  RegisterValues() = default;
  // As a map would take them: sorted, the first of equal keys kept.
  RegisterValues(std::initializer_list<value_type> values) : RegisterValues(values.begin(), values.end()) {}
  template <class It>
  RegisterValues(It first, It last) {
    for (; first != last; ++first) emplace(first->first, first->second);
  }

  iterator begin() { return pairs_.begin(); }
  iterator end() { return pairs_.end(); }
  const_iterator begin() const { return pairs_.begin(); }
  const_iterator end() const { return pairs_.end(); }
  std::size_t size() const { return pairs_.size(); }
  bool empty() const { return pairs_.empty(); }
  void reserve(std::size_t n) { pairs_.reserve(n); }

  iterator find(std::string_view key) {
    // A row's dozen keys are compared by size first, one after another.
    if (pairs_.size() > kScanned) return found(lower_bound(key), key);
    return std::find_if(pairs_.begin(), pairs_.end(), [&](const value_type& pair) {
      return pair.first.size() == key.size() && std::string_view(pair.first) == key;
    });
  }
  const_iterator find(std::string_view key) const {
    return const_cast<RegisterValues*>(this)->find(key);
  }

  // The value under the key; std::out_of_range without one.
  const std::string& at(std::string_view key) const {
    const auto it = find(key);
    if (it == end()) throw std::out_of_range("RegisterValues::at");
    return it->second;
  }

  // The value under the key, an empty one put in first when there is none.
  std::string& operator[](std::string_view key) { return emplace(std::string(key), std::string()).first->second; }

  // Puts the pair in unless the key is there; the pair under the key and whether it went in.
  std::pair<iterator, bool> emplace(std::string key, std::string value) {
    const iterator at = lower_bound(key);
    if (at != pairs_.end() && at->first == key) return {at, false};
    return {pairs_.emplace(at, std::move(key), std::move(value)), true};
  }

  // Puts the pair in at the end, unchecked: its key must come after every key held.
  void append_in_order(std::string key, std::string value) { pairs_.emplace_back(std::move(key), std::move(value)); }

  // Puts the pair in, replacing the value of a key already there.
  void insert_or_assign(std::string key, std::string value) {
    const iterator at = lower_bound(key);
    if (at != pairs_.end() && at->first == key) {
      at->second = std::move(value);
    } else {
      pairs_.emplace(at, std::move(key), std::move(value));
    }
  }

  bool operator==(const RegisterValues&) const = default;

 private:
  static constexpr std::size_t kScanned = 16;  // at most this many pairs are looked through in turn
  iterator lower_bound(std::string_view key) {
    return std::lower_bound(pairs_.begin(), pairs_.end(), key,
                            [](const value_type& pair, std::string_view k) { return std::string_view(pair.first) < k; });
  }
  iterator found(iterator at, std::string_view key) {
    return at != pairs_.end() && std::string_view(at->first) == key ? at : pairs_.end();
  }

  std::vector<value_type> pairs_;  // by key, no two alike
};

}  // namespace kv
