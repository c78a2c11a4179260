#pragma once
// Large buffers (the items an import writes and their history's rows) are
// written once, front to back, right after they are allocated: each first
// write of a page stops for the kernel.
#include <cstddef>

namespace kv {

// Has the kernel back the whole pages inside [data, data + bytes) now, as the
// first write to each would, leaving what they hold as it is: called on a
// thread of its own ahead of a writer, it takes those stops off the writer.
// Only a hint: it does nothing where the system cannot.
void populate_pages(const void* data, std::size_t bytes);

}  // namespace kv
