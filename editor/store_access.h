#pragma once
// Small helpers over the store's interfaces: properties read as std::string and LONG, items by
// 1-based index. A store call that fails raises StoreError, which ends the command that made it.

#include <stdexcept>
#include <string>
#include <string_view>

#include "store/stockroll.h"

namespace orvalis::editor {

class StoreError : public std::runtime_error {
  public:
    StoreError(std::string_view call, HRESULT hr);
    HRESULT Result() const { return hr_; }

  private:
    HRESULT hr_;
};

// Raises StoreError for a failure HRESULT; returns hr (S_OK or S_FALSE) otherwise.
HRESULT Check(HRESULT hr, std::string_view call);

template <class T>
std::string GetText(T* object, HRESULT (T::*get)(BSTR*), std::string_view call = "get") {
    Bstr value;
    Check((object->*get)(&value), call);
    return value.Str();
}

template <class T>
LONG GetLong(T* object, HRESULT (T::*get)(LONG*), std::string_view call = "get") {
    LONG value = 0;
    Check((object->*get)(&value), call);
    return value;
}

template <class T>
void PutText(T* object, HRESULT (T::*put)(BSTR), std::string_view value, std::string_view call = "put") {
    Bstr text(value);
    Check((object->*put)(text), call);
}

template <class T>
void PutLong(T* object, HRESULT (T::*put)(LONG), LONG value, std::string_view call = "put") {
    Check((object->*put)(value), call);
}

// Item i (1-based) of anything with Item(VARIANT, Out**); null when there is none.
template <class T, class Out>
ComPtr<Out> ItemAt(T* container, LONG index) {
    Variant v(static_cast<std::int32_t>(index));
    ComPtr<Out> out;
    Check(container->Item(v, out.ReleaseAndGetAddressOf()), "Item");
    return out;
}

template <class T, class Out>
ComPtr<Out> ItemNamed(T* container, std::string_view name) {
    Bstr text(name);
    ComPtr<Out> out;
    Check(container->ItemByName(text, out.ReleaseAndGetAddressOf()), "ItemByName");
    return out;
}

// A device's sub-device through one of its getters; null when it has none.
ComPtr<IDevice> SubDevice(IDevice* device, HRESULT (IDevice::*get)(IDevice**));

}  // namespace orvalis::editor
