#include "host/memory.h"

#include <cstdlib>  // defines __GLIBC__ for the checks below

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vocaria::host {

void share_one_malloc_arena() {
#if defined(__GLIBC__)
    (void)mallopt(M_ARENA_MAX, 1);
#endif
}

void release_free_memory() {
#if defined(__GLIBC__)
    (void)malloc_trim(0);
#endif
}

}  // namespace vocaria::host
