#pragma once
// CTKServerCallback: what the toolkit asks of the server. The virtual functions stand in the
// order the server's callback is written against; those with a body are the toolkit's own
// behaviour, which a callback overrides only when it needs to.
//
// How client requests meet these operations (the wire is OPC UA):
// - An item id is the string identifier of a NodeId in the item namespace. Folders and items are
//   found through CreateBrowser and GetItemTypeAndAccess; the toolkit keeps no copy of the tree.
// - A session's first monitored item or first read of a node creates the item (CreateItem); the
//   last monitored item going away, or the session ending, releases it (ReleaseItems). An id that
//   GetItemTypeAndAccess does not know but the browser reaches (OPC_BROWSE_TO) is a folder: it has
//   no value, and never reaches CreateItem. Any other unknown id does, and is refused there.
// - Sampling and publishing intervals are granted by SetUpdateRate.
// - The update timer calls UpdateItems for the active items, between Lock and Unlock.
// - A Read with maxAge 0 (or older data than maxAge allows) reads the device through Read, whose
//   own implementation calls ReadItem per item; otherwise the item's data serves.
// - A Write of one node goes to WriteItem (its outcome is the item's quality afterwards), of
//   several to Write (per-item results). Only a value of the item's canonical type, or of one
//   the type holds exactly, reaches them, already converted to the canonical type. A write the
//   device does not take is Bad_DeviceFailure either way: a quality other than good after
//   WriteItem, a per-item result of S_FALSE (or another failure with no meaning of its own)
//   from Write.
// - A value whose quality is bad goes to clients without the value, with its status only.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "opc/toolkit/tk_browser.h"
#include "opc/toolkit/tk_item.h"

class CTKServerInterface;

class CTKServerCallback {
  public:
    CTKServerCallback() = default;
    CTKServerCallback(const CTKServerCallback&) = delete;
    CTKServerCallback& operator=(const CTKServerCallback&) = delete;
    virtual ~CTKServerCallback() = default;

    // 1, 2: a client session was activated or has ended.
    virtual void OnClientConnect() {}
    virtual void OnClientDisconnect() {}
    // 3: whether an id names an item; the toolkit's own asks GetItemTypeAndAccess.
    virtual HRESULT ValidateItem(const std::string& szItemID, VARTYPE* pvtCanonical, DWORD* pdwAccessRights);
    // 4: the item object for an id; OPC_E_UNKNOWNITEMID for an unknown id.
    virtual HRESULT CreateItem(const std::string& szItemID, CTKItem** ppItem) = 0;
    // 5: items no client holds any more.
    virtual void ReleaseItems(CTKItem** ppItems, DWORD dwCount) = 0;
    // 6: device read of several items; the toolkit's own calls ReadItem for each.
    virtual HRESULT Read(CTKItem** ppItems, DWORD dwCount, HRESULT* pErrors);
    // 7: read one item from its device into the item's data.
    virtual HRESULT ReadItem(CTKItem* pItem) = 0;
    // 8: write several items; pErrors holds one result per item (0 written).
    virtual HRESULT Write(const VARIANT* pValues, CTKItem** ppItems, DWORD dwCount, HRESULT* pErrors) = 0;
    // 9: write one item; the outcome shows in the item's quality.
    virtual HRESULT WriteItem(const VARIANT& value, CTKItem* pItem) = 0;
    // 10: refresh the data of active items (called between Lock and Unlock).
    virtual HRESULT UpdateItems(CTKItem** ppItems, DWORD dwCount) = 0;
    // 11: a new browser over the address space; the toolkit owns it.
    virtual std::unique_ptr<CTKBrowser> CreateBrowser() = 0;
    // 12: requested update rate in ms in, granted rate out.
    virtual HRESULT SetUpdateRate(DWORD dwRequested, DWORD* pdwGranted) = 0;
    // 13: items whose IsActive changed.
    virtual void ActiveStateChanged(CTKItem** ppItems, DWORD dwCount) = 0;
    // 14: a text for a result code.
    virtual HRESULT GetErrorString(HRESULT hrError, std::string* pszText);
    // 15: the properties an item offers (ids, descriptions, types); the toolkit's own lists
    // 1 to 6 and 5000 to 5005.
    virtual HRESULT QueryAvailableProperties(const std::string& szItemID, std::vector<DWORD>* pIDs,
                                             std::vector<std::string>* pDescriptions,
                                             std::vector<VARTYPE>* pTypes);
    // 16: property values of an id (item or folder). Values and errors arrive as VT_EMPTY and
    // E_FAIL; a property the callback does not fill stays so and is not published.
    virtual HRESULT GetItemProperties(const std::string& szItemID, DWORD dwCount, const DWORD* pdwPropertyIDs,
                                      VARIANT* pvValues, HRESULT* pErrors) = 0;
    // 17: item ids of properties; the toolkit's own has none.
    virtual HRESULT LookupItemIDs(const std::string& szItemID, DWORD dwCount, const DWORD* pdwPropertyIDs,
                                  std::vector<std::string>* pszNewItemIDs, HRESULT* pErrors);
    // 18: a trace line of the toolkit; the toolkit's own writes it to the trace file.
    virtual void OnTrace(DWORD dwLevel, const std::string& szText);
    // 19, 20: bracket every access to item data. Recursive, so that a callback may lock again
    // inside UpdateItems, which the toolkit calls locked.
    virtual void Lock() { m_lock.lock(); }
    virtual void Unlock() { m_lock.unlock(); }
    // 21: canonical type and access rights of an id; OPC_E_UNKNOWNITEMID for an unknown id.
    virtual HRESULT GetItemTypeAndAccess(const std::string& szItemID, VARTYPE* pvtCanonical,
                                         DWORD* pdwAccessRights) = 0;

  private:
    friend class CTKServerInterface;
    std::recursive_mutex m_lock;
    CTKServerInterface* m_pServer = nullptr;  // for OnTrace's own behaviour
};
