#pragma once
// CTKItem: one item as the toolkit serves it. The callback owns its items (it hands the same
// object to every client that adds the id); the toolkit only refers to them between the item's
// creation and its release, and reads their data between the callback's Lock and Unlock.

#include <atomic>

#include "opc/toolkit/tk_types.h"

class CTKItem {
  public:
    CTKItem() = default;
    CTKItem(const CTKItem&) = delete;
    CTKItem& operator=(const CTKItem&) = delete;
    virtual ~CTKItem() = default;

    // Nonzero while a client holds the item active.
    int IsActive() const { return m_bActive.load() ? 1 : 0; }

    const VARIANT& GetValue() const { return m_vValue; }
    HRESULT SetValue(const VARIANT& value) { return VariantCopy(&m_vValue, &value); }
    VARTYPE GetCanonicalType() const { return m_vtCanonical; }
    void SetCanonicalType(VARTYPE vt) { m_vtCanonical = vt; }
    FILETIME GetTimestamp() const { return m_ftTimestamp; }
    void SetTimestamp(const FILETIME& ft) { m_ftTimestamp = ft; }
    WORD GetQuality() const { return m_wQuality; }
    void SetQuality(WORD quality) { m_wQuality = quality; }
    DWORD GetAccessRights() const { return m_dwAccessRights; }
    void SetAccessRights(DWORD rights) { m_dwAccessRights = rights; }

    // Engineering-unit range of an analog item: a VT_R8 array {low, high}; S_FALSE when none.
    virtual HRESULT GetEURange(VARIANT* range) {
        VariantClear(range);
        return S_FALSE;
    }

  private:
    friend class CTKActiveState;
    Variant m_vValue;
    VARTYPE m_vtCanonical = VT_EMPTY;
    FILETIME m_ftTimestamp{};
    WORD m_wQuality = OPC_QUALITY_BAD;
    DWORD m_dwAccessRights = OPC_READABLE;
    std::atomic<bool> m_bActive{false};
};

// The toolkit's handle on the active flag, which only it changes.
class CTKActiveState {
  public:
    static void Set(CTKItem& item, bool active) { item.m_bActive.store(active); }
};
