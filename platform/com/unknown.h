#pragma once
// IUnknown-style reference counting and a smart pointer that holds one reference.

#include <atomic>
#include <utility>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

// IID_IUnknown and IID_IClassFactory keep their Windows values.
constexpr IID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID IID_IClassFactory{0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

  protected:
    virtual ~IUnknown() = default;
};

struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) = 0;
    virtual HRESULT LockServer(bool fLock) = 0;
};

// Holds one reference; Attach/Detach move ownership across the COM boundary.
template <class T>
class ComPtr {
  public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    explicit ComPtr(T* p) : p_(p) {
        if (p_)
            p_->AddRef();
    }
    ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ~ComPtr() { Reset(); }
    ComPtr& operator=(ComPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }

    static ComPtr Attach(T* p) {
        ComPtr c;
        c.p_ = p;
        return c;
    }
    T* Detach() { return std::exchange(p_, nullptr); }
    void Reset() {
        if (auto* p = std::exchange(p_, nullptr))
            p->Release();
    }
    // Address for an out parameter; releases what was held.
    T** ReleaseAndGetAddressOf() {
        Reset();
        return &p_;
    }
    void** OutVoid() { return reinterpret_cast<void**>(ReleaseAndGetAddressOf()); }

    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

    template <class U>
    HRESULT As(REFIID iid, ComPtr<U>* out) const {
        if (!p_)
            return E_POINTER;
        return p_->QueryInterface(iid, out->OutVoid());
    }

  private:
    T* p_ = nullptr;
};

// Reference count for implementations: starts at 0, the creator's QueryInterface takes the first.
class RefCount {
  public:
    ULONG Add() { return ++n_; }
    ULONG Sub() { return --n_; }
    ULONG Get() const { return n_.load(); }

  private:
    std::atomic<ULONG> n_{0};
};
