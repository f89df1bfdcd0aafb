#include "host/memory.h"

#include <cstdlib>  // defines __GLIBC__ for the checks below

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vocaria::host {

void keep_big_blocks_in_own_mappings() {
#if defined(__GLIBC__)
    constexpr int kOwnMappingFrom = 128 * 1024;  // glibc's own starting value
    (void)mallopt(M_MMAP_THRESHOLD, kOwnMappingFrom);
#endif
}

void release_free_memory() {
#if defined(__GLIBC__)
    (void)malloc_trim(0);
#endif
}

}  // namespace vocaria::host
