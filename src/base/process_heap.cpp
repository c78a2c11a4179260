#include "base/process_heap.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kv {

void share_heap_arenas() {
#if defined(__GLIBC__)
  // The main thread's arena and three more: the command thread, the
  // loopback's workers, the jobs and the pool's threads share them.
  static const bool set = mallopt(M_ARENA_MAX, 4) == 1;
  (void)set;
#endif
}

}  // namespace kv
