/*
 * Caps glibc's malloc at two arenas for the whole process, and does nothing elsewhere.
 */
#include "platform/allocator_arenas.h"

#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace pelorin {

void AllocatorArenas::limit()
{
#if defined(__GLIBC__)
    if (std::getenv("MALLOC_ARENA_MAX"))
        return;
    mallopt(M_ARENA_MAX, 2);
#endif
}

} // namespace pelorin
