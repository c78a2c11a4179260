#pragma once
// A long JSON list's text written a part a thread beside one another, then
// joined once into a reply's own bytes.
#include <cstddef>
#include <cstdint>
#include <future>
#include <string>
#include <string_view>
#include <vector>

#include "base/parts.hpp"
#include "base/populate_pages.hpp"

namespace kv {

// `head`, then the list of items [0, n) (put(text, i) appends item i's
// text) and `tail`. From `per_part` items on, the items are written in parts
// beside one another, at most `most`, each into room for room(from, to)
// bytes, while the reply's pages are made ready, so that joining them is a
// plain copy.
template <class Put, class Room>
std::vector<std::uint8_t> list_bytes_in_parts(std::string_view head, std::size_t n, std::size_t per_part,
                                              std::size_t most, Put&& put, Room&& room, std::string_view tail) {
  const std::vector<PartRange> ranges = part_ranges(n, per_part, most);
  std::vector<std::string> parts(ranges.size());
  std::vector<std::uint8_t> out;
  out.reserve(head.size() + tail.size() + 2 + room(std::size_t(0), n));
  std::future<void> pages;
  if (ranges.size() > 1) pages = std::async(std::launch::async, [&out] { populate_pages(out.data(), out.capacity()); });
  run_parts(ranges, [&](std::size_t k, std::size_t from, std::size_t to) {
    std::string& text = parts[k];
    text.reserve(room(from, to));
    for (std::size_t i = from; i < to; ++i) {
      if (i) text += ',';
      put(text, i);
    }
  });
  if (pages.valid()) pages.get();
  auto append = [&out](std::string_view text) { out.insert(out.end(), text.begin(), text.end()); };
  append(head);
  out.push_back('[');
  for (std::string& part : parts) {
    append(part);
    part = std::string();
  }
  out.push_back(']');
  append(tail);
  return out;
}

}  // namespace kv
