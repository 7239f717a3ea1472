#pragma once
// Small helpers around the store's COM-shaped getters, shared by import and export.

#include <string>

#include "platform/com/hresult.h"
#include "store/stockroll.h"

namespace orvalis::pointfile {

// The text of a BSTR getter; false when the store call failed.
template <class T>
HRESULT GetText(T* object, HRESULT (T::*getter)(BSTR*), std::string* out) {
    BSTR s = nullptr;
    HRESULT hr = (object->*getter)(&s);
    Bstr owned = Bstr::Attach(s);
    if (SUCCEEDED(hr))
        *out = owned.Str();
    return hr;
}

// What the user is told when the store refuses a call.
inline std::string StoreFailure(HRESULT hr) {
    return "The configuration store failed: " + HResultName(hr);
}

}  // namespace orvalis::pointfile
