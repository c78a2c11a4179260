#include "base/process_heap.hpp"

#include <cstdlib>  // defines __GLIBC__ on glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kv {

void share_heap_arenas() {
#if defined(__GLIBC__)
  // The main thread's arena and three more: the command thread, the
  // loopback's workers, the jobs, the pool's threads and the helpers of a
  // long step share them. With two, the workbook reader's four threads waited
  // on one another's allocations (a 50,000-row workbook read in some 250 to
  // 300 ms, with four in some 200 ms); the memory bench's server of 50,000
  // items and 12 applications peaked at some 300 MB with two, 380 MB with
  // four and 430 MB with eight.
  static const bool set = mallopt(M_ARENA_MAX, 4) == 1;
  (void)set;
#endif
}

}  // namespace kv
