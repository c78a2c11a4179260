#pragma once
// The allocator's arenas of the process. glibc gives each thread that
// allocates an arena of its own, up to eight a core, and an arena keeps what
// is freed in it up to twice the largest block it has handed back: a reply
// text of 20 MB written by each of the loopback's 64 workers in turn stayed,
// freed, in each of their arenas (a server of 50,000 items and 12
// applications peaked at 865 MB). A few arenas shared by every thread keep
// one such block each, which the next large reply reuses whichever thread
// writes it.
namespace kv {

// Caps the process at four allocator arenas. Takes effect for the threads
// that first allocate after it, so it runs before main (src/lib/dispatcher.cpp);
// calling it again changes nothing.
void share_heap_arenas();

}  // namespace kv
