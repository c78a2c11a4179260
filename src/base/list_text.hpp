#pragma once
// A long JSON list's text written a part a thread beside one another, then
// joined once into a reply's own bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/parts.hpp"
#include "base/populate_pages.hpp"

namespace kv {

// `head`, then the list of items [0, n) (put(text, i) appends item i's
// text) and `tail`. From `per_part` items on, the items are written in parts
// beside one another (run_parts on `path`), each into room for room(from, to)
// bytes, while the reply's pages are made ready, so that joining them is a
// plain copy.
template <class Put, class Room>
std::vector<std::uint8_t> list_bytes_in_parts(PartPath path, std::string_view head, std::size_t n,
                                              std::size_t per_part, Put&& put, Room&& room, std::string_view tail) {
  const std::vector<PartRange> ranges = part_ranges(n, per_part);
  std::vector<std::string> parts(ranges.size());
  std::vector<std::uint8_t> out;
  out.reserve(head.size() + tail.size() + 2 + room(std::size_t(0), n));
  // Only a help: when no pool thread is free for it, it is left undone.
  Ahead<void> pages;
  if (ranges.size() > 1) pages = start_ahead([&out] { populate_pages(out.data(), out.capacity()); });
  run_parts(path, ranges, [&](std::size_t k, std::size_t from, std::size_t to) {
    std::string& text = parts[k];
    text.reserve(room(from, to));
    for (std::size_t i = from; i < to; ++i) {
      if (i) text += ',';
      put(text, i);
    }
  });
  pages.join();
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
