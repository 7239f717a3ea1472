#pragma once
// The class object every component and local server hands out: a static object whose
// CreateInstance calls the class's creation function. Its references and LockServer count in the
// module's lock count, which (with the live objects) decides whether a library may be unloaded.

#include <atomic>

#include "platform/com/unknown.h"

class StaticClassFactory final : public IClassFactory {
  public:
    // Makes an object and answers `riid` of it (the object's own reference is released).
    using CreateFunction = HRESULT (*)(REFIID riid, void** ppv);

    constexpr StaticClassFactory(CreateFunction create, std::atomic<long>& moduleLocks)
        : m_create(create), m_locks(moduleLocks) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++m_locks); }
    ULONG Release() override { return static_cast<ULONG>(--m_locks); }

    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        return m_create(riid, ppv);
    }
    HRESULT LockServer(bool lock) override {
        lock ? ++m_locks : --m_locks;
        return S_OK;
    }

  private:
    CreateFunction m_create;
    std::atomic<long>& m_locks;
};
