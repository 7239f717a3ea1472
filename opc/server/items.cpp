/*
 * Counts references to the callback's items so that each id is created in the callback once and
 * released after its last user lets go. All of it runs with mu_ held. The drop and activity
 * functions only collect item pointers, and FinishItemCalls reports the batch afterwards.
 */
#include "opc/server/server.h"
#include "opc/ua/status.h"

namespace orvalis::opc::server {

ItemEntry* Server::AcquireItemLocked(const std::string& id, ua::StatusCode* error) {
    auto it = items_.find(id);
    if (it != items_.end()) {
        ++it->second.refs;
        return &it->second;
    }
    CTKItem* item = nullptr;
    HRESULT hr = callback_.CreateItem(id, &item);
    // A failed creation leaves items_ untouched, so a later request for the same id asks the
    // callback again.
    if (FAILED(hr) || !item) {
        *error = ua::status::BadNodeIdUnknown;
        return nullptr;
    }
    if (TraceOn(3))
        OnTrace(3, "item created: " + id);
    // Entered under the caller's id, then keyed by the entry's own copy; the entry stays where it
    // is while the key changes.
    auto node = items_.extract(items_.try_emplace(id).first);
    ItemEntry& e = node.mapped();
    e.id = id;
    e.item = item;
    e.refs = 1;
    // The key must view e.id and not the caller's string, which may be gone once this returns.
    node.key() = e.id;
    items_.insert(std::move(node));
    return &e;
}

void Server::DropItemLocked(ItemEntry* e, std::vector<CTKItem*>& released) {
    if (!e || --e->refs > 0)
        return;
    released.push_back(e->item);
    if (TraceOn(3))
        OnTrace(3, "item released: " + e->id);
    items_.erase(items_.find(e->id));
}

void Server::SetActiveLocked(ItemEntry* e, bool active, std::vector<CTKItem*>& changed) {
    if (active) {
        // Only the first activation and the last deactivation change the item's state and get
        // reported. The guard in the else branch keeps a surplus deactivation from going below
        // zero.
        if (e->activeRefs++ == 0) {
            CTKActiveState::Set(*e->item, true);
            changed.push_back(e->item);
        }
    } else if (e->activeRefs > 0 && --e->activeRefs == 0) {
        CTKActiveState::Set(*e->item, false);
        changed.push_back(e->item);
    }
}

void Server::FinishItemCalls(std::vector<CTKItem*>& released, std::vector<CTKItem*>& activeChanged) {
    if (!activeChanged.empty())
        callback_.ActiveStateChanged(activeChanged.data(), static_cast<DWORD>(activeChanged.size()));
    if (!released.empty())
        callback_.ReleaseItems(released.data(), static_cast<DWORD>(released.size()));
    activeChanged.clear();
    released.clear();
}

// Example with a 50 ms minimum: a request of 10 becomes 50, and 5000000 is cut to an hour. If the
// callback fails or grants 0, the clamped value is kept. A grant of 20 still yields 50.
double Server::GrantRate(double requestedMs) {
    double wanted = std::max(requestedMs, settings_.minSamplingIntervalMs);
    if (wanted > 3600000.0)
        wanted = 3600000.0;
    DWORD granted = 0;
    if (FAILED(callback_.SetUpdateRate(static_cast<DWORD>(wanted), &granted)) || granted == 0)
        return wanted;
    return std::max<double>(granted, settings_.minSamplingIntervalMs);
}

}  // namespace orvalis::opc::server
