#pragma once
// Arrays handed out through the interfaces, freed by the caller with CoTaskMemFree: one block
// with every element value-initialised, and room for one element when empty so that there is
// always a block to free.

#include <cstddef>
#include <new>

#include "opc/client/opc_da.h"

namespace orvalis::opc::client {

template <class T>
T* CoTaskArray(std::size_t n) {
    auto* p = static_cast<T*>(CoTaskMemAlloc(sizeof(T) * (n ? n : 1)));
    for (std::size_t i = 0; i < n; ++i)
        new (&p[i]) T();
    return p;
}

}  // namespace orvalis::opc::client
