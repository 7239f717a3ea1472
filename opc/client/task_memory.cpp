/*
 * Implements COM task-memory allocation and release on the C heap.
 */
#include <cstdlib>

#include "opc/client/opc_da.h"

void* CoTaskMemAlloc(std::size_t cb) {
    // A zero-byte request allocates one byte, so success never returns null.
    return std::malloc(cb ? cb : 1);
}

void CoTaskMemFree(void* pv) {
    std::free(pv);
}
