#pragma once
// IUnknown written once for the objects that implement interfaces: QueryInterface over a list of
// interfaces with their IIDs, and a reference count that deletes the object at the last Release.

#include "platform/com/unknown.h"

// One interface an object answers for, with its IID.
template <class I, IID Id>
struct Exposes {
    using Interface = I;
    static constexpr IID iid = Id;
};

// QueryInterface for `self` over the exposed interfaces; the first one also stands for IUnknown.
template <class First, class... Rest, class Self>
HRESULT QueryInterfaceOf(Self* self, REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == First::iid)
        *ppv = static_cast<typename First::Interface*>(self);
    else
        (void)((riid == Rest::iid ? (*ppv = static_cast<typename Rest::Interface*>(self), true) : false) ||
               ...);
    if (!*ppv)
        return E_NOINTERFACE;
    self->AddRef();
    return S_OK;
}

// Derive from UnknownObject<Exposes<IFoo, IID_IFoo>, ...> and implement only the interfaces' own
// methods. The count starts at 0: whoever creates the object takes the first reference.
template <class... Exposed>
class UnknownObject : public Exposed::Interface... {
  public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return QueryInterfaceOf<Exposed...>(this, riid, ppv);
    }
    ULONG AddRef() override { return refs_.Add(); }
    ULONG Release() override {
        ULONG n = refs_.Sub();
        if (n == 0)
            delete this;
        return n;
    }

  protected:
    virtual ~UnknownObject() = default;

  private:
    RefCount refs_;
};
