// Tags reach the engine only while a client holds their item: AddToEngine when the item is
// created, RemoveFromEngine when it is released. The engine counts references per tag, so a
// remove must withdraw exactly what the add registered; both walk an item's equation the same
// way to agree on that.

#include <algorithm>

#include "server/opc_server_callback.h"
#include "server/server_log.h"
#include "server/server_strings.h"

namespace orvalis::server {

// Counts the leading identifiers of the equation that can be registered. It stops at the first one
// that names no item, or an item already on path, which would be a cycle. Example: ids {A, B, C}
// with B unknown gives 1 and sets complete to false; C is never examined.
std::size_t COPCServerCallback::UsableIdentifiers(const CSNMPMib& item,
                                                  const std::vector<const CSNMPMib*>& path,
                                                  bool* complete) const {
    std::size_t usable = 0;
    for (const std::string& id : item.IdList()) {
        const CSNMPMib* used = m_tree.FindItem(id);
        // An equation that, through others, uses its own item would register for ever.
        if (!used || std::find(path.begin(), path.end(), used) != path.end())
            break;
        ++usable;
    }
    *complete = usable == item.IdList().size();
    return usable;
}

HRESULT COPCServerCallback::AddToEngine(CSNMPMib* pItem) {
    std::vector<const CSNMPMib*> path;
    return AddToEngine(pItem, path);
}

void COPCServerCallback::RemoveFromEngine(CSNMPMib* pItem) {
    std::vector<const CSNMPMib*> path;
    RemoveFromEngine(pItem, path);
}

HRESULT COPCServerCallback::AddToEngine(CSNMPMib* pItem, std::vector<const CSNMPMib*>& path) {
    // Static points never reach the engine. A null item or a missing engine is not an error.
    if (!pItem || !m_pEngine || pItem->IsStaticPoint())
        return S_OK;
    // path holds the chain of items being registered above this one. It is pushed here and popped
    // before the single return, so callers get it back unchanged.
    path.push_back(pItem);
    HRESULT result = S_OK;
    if (pItem->IsHistoryItem()) {
        if (!pItem->IdList().empty()) {
            // A history item registers its owner tag first. The owner's result is not used, and
            // the history item itself is added whether or not the owner was found.
            if (CSNMPMib* owner = m_tree.FindItem(pItem->IdList().front()))
                AddToEngine(owner, path);
        }
        Variant window(static_cast<std::int32_t>(pItem->m_lHistoryWindow));
        m_pEngine->AddHistoryItem(pItem->m_bstrFullId,
                                  Bstr(pItem->IdList().empty() ? std::string() : pItem->IdList().front()),
                                  pItem->m_lHistoryType, window, pItem->IsActive());
    } else {
        bool complete = true;
        // Plain tags use no identifiers. A derived tag first registers the item of each usable
        // identifier, even when its equation is incomplete.
        const std::size_t usable = pItem->IsDerivedTag() ? UsableIdentifiers(*pItem, path, &complete) : 0;
        for (std::size_t i = 0; i < usable; ++i)
            AddToEngine(m_tree.FindItem(pItem->IdList()[i]), path);
        if (!complete) {
            ServerLog(FormatServerString(IDS_BAD_DERIVED_EQUATION, {pItem->FullId()}));
            // An incomplete equation leaves its usable dependencies registered but not the item
            // itself. RemoveFromEngine repeats the same walk, so it withdraws exactly those.
            result = OPC_E_UNKNOWNITEMID;
        } else {
            m_pEngine->AddItem(pItem->m_lItemKind, Bstr(pItem->Address()), pItem->m_bstrFullId,
                               Bstr(pItem->ObjectId()), pItem->m_lIndex, Bstr(pItem->Community()),
                               Bstr(pItem->Enterprise()), pItem->m_lTopKind, pItem->IsActive());
        }
    }
    path.pop_back();
    return result;
}

void COPCServerCallback::RemoveFromEngine(CSNMPMib* pItem, std::vector<const CSNMPMib*>& path) {
    if (!pItem || !m_pEngine || pItem->IsStaticPoint())
        return;
    path.push_back(pItem);
    if (pItem->IsHistoryItem()) {
        // Reverse of the add order: the history item goes before its owner.
        m_pEngine->RemoveItem(pItem->m_bstrFullId, pItem->m_lItemKind, pItem->m_lTopKind);
        if (!pItem->IdList().empty()) {
            if (CSNMPMib* owner = m_tree.FindItem(pItem->IdList().front()))
                RemoveFromEngine(owner, path);
        }
    } else {
        bool complete = true;
        const std::size_t usable = pItem->IsDerivedTag() ? UsableIdentifiers(*pItem, path, &complete) : 0;
        // Removed only when complete, because only then did AddToEngine add it. Dependencies are
        // withdrawn in either case, matching the add.
        if (complete)
            m_pEngine->RemoveItem(pItem->m_bstrFullId, pItem->m_lItemKind, pItem->m_lTopKind);
        for (std::size_t i = 0; i < usable; ++i)
            RemoveFromEngine(m_tree.FindItem(pItem->IdList()[i]), path);
    }
    path.pop_back();
}

}  // namespace orvalis::server
