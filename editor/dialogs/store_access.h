#pragma once
// Small helpers over the store's COM-shaped getters, so the models read like plain C++.

#include <string>

#include "store/stockroll.h"

namespace orvalis::editor::dialogs {

template <class T>
std::string GetText(T* object, HRESULT (T::*getter)(BSTR*)) {
    BSTR s = nullptr;
    if (FAILED((object->*getter)(&s)))
        return {};
    return Bstr::Attach(s).Str();
}

template <class T>
LONG GetNumber(T* object, HRESULT (T::*getter)(LONG*), LONG fallback = 0) {
    LONG v = fallback;
    if (FAILED((object->*getter)(&v)))
        return fallback;
    return v;
}

inline ComPtr<IDevice> SubDevice(IDevice* device, HRESULT (IDevice::*getter)(IDevice**)) {
    ComPtr<IDevice> sub;
    if (device)
        (device->*getter)(sub.ReleaseAndGetAddressOf());
    return sub;
}

inline ComPtr<IQueryItem> TagOf(IDevice* device, const std::string& name) {
    ComPtr<IQueryItem> tag;
    if (device)
        device->ItemByName(Bstr(name), tag.ReleaseAndGetAddressOf());
    return tag;
}

// White space removed at both ends.
std::string Trimmed(std::string_view text);

}  // namespace orvalis::editor::dialogs
