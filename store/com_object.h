#pragma once
// Shared plumbing of the store's COM classes: reference counting, QueryInterface for one
// interface plus ISupportErrorInfo, the library's count of live objects, and small helpers for
// out parameters.

#include <atomic>
#include <string_view>
#include <utility>

#include "platform/com/bstr.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"
#include "store/stockroll.h"

namespace stockroll {

// Live objects and server locks of the library; DllCanUnloadNow answers from them.
std::atomic<long>& LiveObjects();
std::atomic<long>& ServerLocks();

template <class I>
struct InterfaceId;
template <>
struct InterfaceId<IQueryItem> {
    static constexpr const IID& value = IID_IQueryItem;
};
template <>
struct InterfaceId<IDevice> {
    static constexpr const IID& value = IID_IDevice;
};
template <>
struct InterfaceId<IDeviceFiles> {
    static constexpr const IID& value = IID_IDeviceFiles;
};

template <class Interface>
class ComObject : public Interface, public ISupportErrorInfo {
  public:
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == InterfaceId<Interface>::value) {
            *ppv = static_cast<Interface*>(this);
        } else if (riid == IID_ISupportErrorInfo) {
            *ppv = static_cast<ISupportErrorInfo*>(this);
        } else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return refs_.Add(); }
    ULONG Release() override {
        ULONG n = refs_.Sub();
        if (n == 0)
            delete this;
        return n;
    }
    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override {
        return riid == InterfaceId<Interface>::value ? S_OK : S_FALSE;
    }

  protected:
    ComObject() { ++LiveObjects(); }
    virtual ~ComObject() { --LiveObjects(); }

  private:
    RefCount refs_;
};

// A new object holding its first reference.
template <class T, class... Args>
ComPtr<T> MakeCom(Args&&... args) {
    return ComPtr<T>(new T(std::forward<Args>(args)...));
}

inline HRESULT OutText(std::string_view text, BSTR* out) {
    if (!out)
        return E_POINTER;
    *out = SysAllocStringView(text);
    return *out || text.empty() ? S_OK : E_OUTOFMEMORY;
}

inline HRESULT OutLong(LONG value, LONG* out) {
    if (!out)
        return E_POINTER;
    *out = value;
    return S_OK;
}

// Hands out one more reference to `object` (or null) as an interface pointer.
template <class I, class T>
HRESULT OutInterface(T* object, I** out) {
    if (!out)
        return E_POINTER;
    *out = object;
    if (object)
        object->AddRef();
    return S_OK;
}

// A collection index: the VARIANT converted to a 32-bit integer.
inline HRESULT IndexFromVariant(const VARIANT& index, LONG* value) {
    Variant converted;
    HRESULT hr = VariantChangeType(&converted, &index, 0, VT_I4);
    if (FAILED(hr))
        return hr;
    *value = converted.lVal;
    return S_OK;
}

}  // namespace stockroll
