// Read and Write of the callback's items. The first read of an item by a session creates it
// (it stays with the session until the session ends). A read with maxAge 0, or of data older
// than maxAge, reads the device through the callback's Read; any other read serves the item's
// data as the last refresh left it. Item data is only touched between Lock and Unlock.
// RegisterNodes and UnregisterNodes live here too: they only announce reads and writes to come.

#include <algorithm>

#include "opc/server/convert.h"
#include "opc/server/server.h"
#include "opc/ua/status.h"

namespace orvalis::opc::server {

namespace {
constexpr std::uint32_t kValue = 13;

void FillTimestamps(ua::DataValue& d, std::int32_t which, std::int64_t source, std::int64_t server) {
    d.hasSourceTimestamp = which == 0 || which == 2;
    d.sourceTimestamp = d.hasSourceTimestamp ? source : 0;
    d.hasServerTimestamp = which == 1 || which == 2;
    d.serverTimestamp = d.hasServerTimestamp ? server : 0;
}

bool IsItemValue(const ua::ReadValueId& r) {
    return r.attributeId == kValue && r.nodeId.ns == 1 && r.nodeId.type == ua::IdType::String;
}
}  // namespace

ua::StatusCode Server::Read(ServiceContext& ctx, const ua::ReadRequest& req, ua::ReadResponse& resp) {
    if (req.nodesToRead.empty())
        return ua::status::BadNothingToDo;
    if (req.nodesToRead.size() > settings_.maxNodesPerRequest)
        return ua::status::BadTooManyOperations;
    if (req.maxAge < 0)
        return ua::status::BadMaxAgeInvalid;
    if (req.timestampsToReturn < 0 || req.timestampsToReturn > 3)
        return ua::status::BadTimestampsToReturnInvalid;
    Session& s = *ctx.session;
    const std::size_t n = req.nodesToRead.size();
    resp.results.resize(n);
    // Scratch of the connection's thread, kept from one request to the next.
    thread_local std::vector<ItemEntry*> entries;
    entries.assign(n, nullptr);
    auto& recent = s.recentReads;

    // Values of items: find or create each entry (the session's slot for it is `slot`), holding
    // it for the time of the request. Called with mu_ held.
    using Slot = std::pair<const std::string, ItemEntry*>;
    auto hold = [&](std::size_t i, Slot& slot) {
        const auto& r = req.nodesToRead[i];
        recent[i] = &slot;
        if (!slot.second) {
            ua::StatusCode error = 0;
            slot.second = AcquireItemLocked(r.nodeId.text, &error);
            if (!slot.second) {
                std::replace(recent.begin(), recent.end(), &slot, static_cast<Slot*>(nullptr));
                s.readItems.erase(r.nodeId.text);
                resp.results[i].SetStatus(error);
                return;
            }
        }
        if (!r.indexRange.empty()) {
            resp.results[i].SetStatus(ua::status::BadIndexRangeNoData);
            return;
        }
        ++slot.second->refs;
        entries[i] = slot.second;
    };
    // Ids that no client holds yet may name folders, which have no value: those are told apart
    // (outside the lock, since it asks the callback) before CreateItem would take them for
    // unknown items.
    std::vector<std::size_t> unseen;
    {
        std::lock_guard lock(mu_);
        recent.resize(n, nullptr);
        for (std::size_t i = 0; i < n; ++i) {
            const auto& r = req.nodesToRead[i];
            if (!IsItemValue(r))
                continue;
            if (Slot* last = recent[i]; last && last->first == r.nodeId.text)
                hold(i, *last);
            else if (auto it = s.readItems.find(r.nodeId.text); it != s.readItems.end())
                hold(i, *it);
            else if (items_.count(r.nodeId.text))
                hold(i, *s.readItems.try_emplace(r.nodeId.text).first);
            else
                unseen.push_back(i);
        }
    }
    if (!unseen.empty()) {
        std::erase_if(unseen, [&](std::size_t i) {
            if (Classify(req.nodesToRead[i].nodeId, s) != NodeKind::Folder)
                return false;
            resp.results[i].SetStatus(ua::status::BadAttributeIdInvalid);
            return true;
        });
        std::lock_guard lock(mu_);
        recent.resize(n, nullptr);  // the session may have been closed meanwhile
        for (std::size_t i : unseen)
            hold(i, *s.readItems.try_emplace(req.nodesToRead[i].nodeId.text).first);
    }

    // Everything that is not an item's value.
    for (std::size_t i = 0; i < n; ++i) {
        const auto& r = req.nodesToRead[i];
        if (entries[i] || resp.results[i].hasStatus || IsItemValue(r))
            continue;
        NodeKind kind = Classify(r.nodeId, s);
        resp.results[i] = ReadNodeAttribute(s, r.nodeId, r.attributeId, kind);
        if (r.attributeId == kValue && resp.results[i].hasValue)
            FillTimestamps(resp.results[i], req.timestampsToReturn, resp.results[i].sourceTimestamp,
                           ua::Now());
        else
            resp.results[i].hasSourceTimestamp = false;
    }

    // Device reads where the cached data is too old for the client.
    const std::int64_t now = ua::Now();
    const std::int64_t maxAgeTicks = static_cast<std::int64_t>(std::min(req.maxAge, 1e12) * 10000.0);
    thread_local std::vector<CTKItem*> deviceReads;
    deviceReads.clear();
    if (req.maxAge == 0) {
        for (auto* e : entries)
            if (e)
                deviceReads.push_back(e->item);
    } else {
        callback_.Lock();
        for (auto* e : entries)
            if (e && now - FileTimeToTicks(e->item->GetTimestamp()) > maxAgeTicks)
                deviceReads.push_back(e->item);
        callback_.Unlock();
    }
    if (!deviceReads.empty()) {
        thread_local std::vector<HRESULT> errors;
        errors.assign(deviceReads.size(), S_OK);
        callback_.Read(deviceReads.data(), static_cast<DWORD>(deviceReads.size()), errors.data());
    }

    callback_.Lock();
    for (std::size_t i = 0; i < n; ++i) {
        ItemEntry* e = entries[i];
        if (!e)
            continue;
        auto& d = resp.results[i];
        CTKItem& item = *e->item;
        if (!(item.GetAccessRights() & OPC_READABLE)) {
            d.SetStatus(ua::status::BadNotReadable);
            continue;
        }
        SetItemValue(d, item.GetValue(), item.GetQuality());
        FillTimestamps(d, req.timestampsToReturn, FileTimeToTicks(item.GetTimestamp()), now);
    }
    callback_.Unlock();

    std::lock_guard lock(mu_);
    std::vector<CTKItem*> released, changed;
    for (auto* e : entries)
        DropItemLocked(e, released);
    FinishItemCalls(released, changed);
    return 0;
}

ua::StatusCode Server::Write(ServiceContext& ctx, const ua::WriteRequest& req, ua::WriteResponse& resp) {
    if (req.nodesToWrite.empty())
        return ua::status::BadNothingToDo;
    if (req.nodesToWrite.size() > settings_.maxNodesPerRequest)
        return ua::status::BadTooManyOperations;
    const std::size_t n = req.nodesToWrite.size();
    resp.results.assign(n, 0);
    std::vector<ItemEntry*> entries(n, nullptr);
    std::vector<Variant> values(n);

    // Only item values are writable; check rights and the type before the callback sees them.
    for (std::size_t i = 0; i < n; ++i) {
        const auto& w = req.nodesToWrite[i];
        if (w.nodeId.ns != 1 || w.nodeId.type != ua::IdType::String) {
            resp.results[i] = Classify(w.nodeId, *ctx.session) == NodeKind::Unknown
                                  ? ua::status::BadNodeIdUnknown
                                  : ua::status::BadNotWritable;
            continue;
        }
        if (w.attributeId != kValue) {
            resp.results[i] = ua::status::BadNotWritable;
            continue;
        }
        if (!w.indexRange.empty()) {
            resp.results[i] = ua::status::BadWriteNotSupported;
            continue;
        }
        if (w.value.hasStatus || w.value.hasSourceTimestamp || w.value.hasServerTimestamp) {
            // Items take values only; their quality and time are the device's.
            resp.results[i] = ua::status::BadWriteNotSupported;
            continue;
        }
        VARTYPE vt = VT_EMPTY;
        DWORD rights = 0;
        if (FAILED(callback_.GetItemTypeAndAccess(w.nodeId.text, &vt, &rights))) {
            // A folder exists but has no value to write, as Objects has none.
            resp.results[i] = Classify(w.nodeId, *ctx.session) == NodeKind::Folder
                                  ? ua::status::BadNotWritable
                                  : ua::status::BadNodeIdUnknown;
            continue;
        }
        if (!(rights & OPC_WRITEABLE)) {
            resp.results[i] = ua::status::BadNotWritable;
            continue;
        }
        resp.results[i] =
            w.value.hasValue ? ToItemValue(w.value.value, vt, values[i]) : ua::status::BadTypeMismatch;
    }
    {
        std::lock_guard lock(mu_);
        for (std::size_t i = 0; i < n; ++i) {
            if (resp.results[i])
                continue;
            ua::StatusCode error = 0;
            entries[i] = AcquireItemLocked(req.nodesToWrite[i].nodeId.text, &error);
            if (!entries[i])
                resp.results[i] = error;
        }
    }
    std::vector<std::size_t> index;
    std::vector<CTKItem*> items;
    std::vector<VARIANT> raw;
    for (std::size_t i = 0; i < n; ++i) {
        if (!entries[i])
            continue;
        index.push_back(i);
        items.push_back(entries[i]->item);
        raw.push_back(values[i]);  // shallow: values[i] keeps ownership
    }
    if (items.size() == 1) {
        // One item: WriteItem, whose outcome is the item's quality afterwards.
        HRESULT hr = callback_.WriteItem(values[index[0]], items[0]);
        callback_.Lock();
        WORD q = items[0]->GetQuality();
        callback_.Unlock();
        resp.results[index[0]] = FAILED(hr) ? WriteResultToStatus(hr) : WriteOutcomeToStatus(q);
    } else if (!items.empty()) {
        std::vector<HRESULT> errors(items.size(), S_OK);
        HRESULT hr =
            callback_.Write(raw.data(), items.data(), static_cast<DWORD>(items.size()), errors.data());
        for (std::size_t k = 0; k < items.size(); ++k)
            resp.results[index[k]] = FAILED(hr) && errors[k] == S_OK ? ua::status::BadInternalError
                                                                     : WriteResultToStatus(errors[k]);
    }
    std::lock_guard lock(mu_);
    std::vector<CTKItem*> released, changed;
    for (auto* e : entries)
        DropItemLocked(e, released);
    FinishItemCalls(released, changed);
    return 0;
}

// Registering tells the server that the client will use the nodes often. Looking an id up
// costs nothing worth saving here, so each node is registered under its own id, and
// unregistering has nothing to undo.
ua::StatusCode Server::RegisterNodes(ServiceContext&, const ua::RegisterNodesRequest& req,
                                     ua::RegisterNodesResponse& resp) {
    if (req.nodesToRegister.empty())
        return ua::status::BadNothingToDo;
    if (req.nodesToRegister.size() > settings_.maxNodesPerRequest)
        return ua::status::BadTooManyOperations;
    resp.registeredNodeIds = req.nodesToRegister;
    return 0;
}

ua::StatusCode Server::UnregisterNodes(ServiceContext&, const ua::UnregisterNodesRequest& req,
                                       ua::UnregisterNodesResponse&) {
    if (req.nodesToUnregister.empty())
        return ua::status::BadNothingToDo;
    if (req.nodesToUnregister.size() > settings_.maxNodesPerRequest)
        return ua::status::BadTooManyOperations;
    return 0;
}

}  // namespace orvalis::opc::server
