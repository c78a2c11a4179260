#pragma once
// Large reply buffers (the BOQ view of 50,000 items runs to 20 MB) are written
// once, front to back, right after they are allocated. Backed by ordinary
// pages each of their 5,000 first writes stops for the kernel; backed by huge
// pages, a handful do.
#include <cstddef>

namespace kv {

// Asks that the whole huge pages inside [data, data + bytes) be backed by
// huge pages when first written. Only a hint: it does nothing for small
// buffers, where the system has no huge pages, or when the kernel declines.
void prefer_huge_pages(const void* data, std::size_t bytes);

// Has the kernel back the whole pages inside [data, data + bytes) now, as the
// first write to each would, leaving what they hold as it is: called on a
// thread of its own ahead of a writer, it takes those stops off the writer.
// Only a hint: it does nothing where the system cannot.
void populate_pages(const void* data, std::size_t bytes);

}  // namespace kv
