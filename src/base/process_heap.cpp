#include "base/process_heap.hpp"

#include <cstdlib>  // defines __GLIBC__ on glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kv {

void share_heap_arenas() {
#if defined(__GLIBC__)
  // The main thread's arena and one more: the command thread, the loopback's
  // workers, the jobs and the pool's threads share them. With four a server of
  // 50,000 items and 12 applications peaked at some 480 MB, with two at some
  // 420 MB, and the commands ran as fast.
  static const bool set = mallopt(M_ARENA_MAX, 2) == 1;
  (void)set;
#endif
}

}  // namespace kv
