#pragma once
// The allocator's arenas of the process. Each thread that allocates gets an
// arena of its own, up to eight a core, and an arena keeps the memory freed
// in it: a reply text of 20 MB written on each of the loopback's 64 workers in
// turn left 20 MB free in each of their arenas, a server of 50,000 items
// holding twice what it used. A few arenas shared by every thread keep one
// such block, reused by the next large reply, whichever thread writes it.
namespace kv {

// Caps the process at a few allocator arenas. Takes effect for the threads
// that first allocate after it, so it runs before the command threads start;
// calling it again changes nothing.
void share_heap_arenas();

}  // namespace kv
