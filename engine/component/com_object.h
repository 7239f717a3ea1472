#pragma once
// The IUnknown half of the component's classes: creation through the class factory, reference
// counting and the count of live objects that decides whether the library may be unloaded.

#include <atomic>
#include <new>

#include "platform/com/unknown.h"

namespace orvalis::engine {

// Derived names its interface's IID with a static InterfaceId().
template <class Derived, class Interface>
class ComObject : public Interface {
  public:
    static HRESULT Create(REFIID riid, void** ppv) {
        auto* object = new (std::nothrow) Derived();
        if (object == nullptr) {
            return E_OUTOFMEMORY;
        }
        const HRESULT hr = object->QueryInterface(riid, ppv);
        if (FAILED(hr)) {
            delete object;
        }
        return hr;
    }
    static ULONG LiveObjects() { return s_liveObjects.load(); }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) {
            return E_POINTER;
        }
        if (riid == IID_IUnknown || riid == Derived::InterfaceId()) {
            *ppv = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return m_refs.Add(); }
    ULONG Release() override {
        const ULONG left = m_refs.Sub();
        if (left == 0) {
            delete static_cast<Derived*>(this);
        }
        return left;
    }

  protected:
    ComObject() { ++s_liveObjects; }
    ~ComObject() override { --s_liveObjects; }

  private:
    static inline std::atomic<ULONG> s_liveObjects{0};
    RefCount m_refs;
};

}  // namespace orvalis::engine
