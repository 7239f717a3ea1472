/*
 * Computes derived tags from an equation object instead of polling the network. CDerivedDevice
 * keeps one CDerivedPollItems per tag id, and each of those holds a single tag plus the ids and
 * names of the equation's sources. AddItem loads the equation and collects its sources, which must
 * already exist as tags. PollAllItems, called with a null Udp, runs UpdateItem on every entry: it
 * feeds in the source values through PeekValue, runs the equation, and stores either the result or
 * error 3.
 */
#include "engine/derived_device.h"

#include <stdexcept>

#include "engine/data_base.h"
#include "engine/engine_messages.h"
#include "equations/derived_point.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"

namespace orvalis::engine {
namespace {

using sync::TimedLock;

constexpr const char* kEquationProgId = "Equatron.DerivedPoint";

// The class id is looked up once, in a static. If the lookup fails it stays zero, so every later
// call returns an empty pointer without trying again.
ComPtr<IDerivedPoint> CreateEquationObject() {
    static const CLSID clsid = [] {
        CLSID id{};
        if (FAILED(CLSIDFromProgID(kEquationProgId, &id))) {
            id = CLSID{};
        }
        return id;
    }();
    ComPtr<IDerivedPoint> point;
    if (clsid == CLSID{} || FAILED(CoCreateInstance(clsid, IID_IDerivedPoint, &point))) {
        return {};
    }
    return point;
}

}  // namespace

// The entry starts out unusable when no equation object could be created.
CDerivedPollItems::CDerivedPollItems(CDataBase* database)
    : m_pPoint(CreateEquationObject()), m_bUnusable(!m_pPoint), m_pDataBase(database) {}

CDerivedPollItems::~CDerivedPollItems() = default;

long CDerivedPollItems::NumberOfItemToPoll() {
    return m_pItem != nullptr ? 1 : 0;
}

void CDerivedPollItems::AddItem(snmp::CItemBase* item) {
    TimedLock lock(m_depItemsMutex, kLockTimeoutMs, "CDerivedPollItems::AddItem", LockTimeoutSink());
    m_pItem = item;
    m_sourceIds.clear();
    m_sourceNames.clear();
    if (!m_pPoint) {
        m_bUnusable = true;
        return;
    }
    m_bUnusable = false;
    // The tag's Oid carries the equation text. When it is rejected, the tag stays unusable and no
    // sources are recorded.
    if (m_pPoint->put_Equation(Bstr(item->Oid())) != S_OK) {
        m_bUnusable = true;
        return;
    }
    // The first get_ItemsUsed call passes VARIANT_TRUE to restart the listing, and later calls
    // pass VARIANT_FALSE until one fails. For example, an equation with two sources fills index 0
    // and index 1 of both lists.
    VARIANT_BOOL restart = VARIANT_TRUE;
    for (;;) {
        Bstr id;
        if (m_pPoint->get_ItemsUsed(restart, &id) != S_OK) {
            break;
        }
        restart = VARIANT_FALSE;
        const BSTR text = id;
        // A null BSTR becomes the empty id.
        std::string sourceId(text != nullptr ? std::string_view(text, SysStringLen(text)) : "");
        // Source tags come first: a derived tag entered before one of its sources stays in error.
        if (m_pDataBase == nullptr || !m_pDataBase->HasItem(sourceId)) {
            // Collecting goes on after a missing source, so the lists still mirror the equation.
            m_bUnusable = true;
        }
        m_sourceIds.push_back(std::move(sourceId));
        m_sourceNames.push_back(std::move(id));
    }
}

bool CDerivedPollItems::RemoveItem(const std::string& id) {
    TimedLock lock(m_depItemsMutex, kLockTimeoutMs, "CDerivedPollItems::RemoveItem", LockTimeoutSink());
    if (m_pItem == nullptr || m_pItem->Id() != id) {
        return false;
    }
    m_pItem = nullptr;
    return true;
}

bool CDerivedPollItems::UpdateItem(snmp::Udp* udp, CDataBase* /*database*/,
                                   const std::string& /*deviceName*/) {
    if (udp != nullptr) {
        throw std::logic_error("CDerivedPollItems::UpdateItem:  non-NULL Udp pointer!");
    }
    TimedLock lock(m_depItemsMutex, kLockTimeoutMs, "CDerivedPollItems::UpdateItem", LockTimeoutSink());
    if (m_pItem == nullptr) {
        return true;
    }
    // An unusable tag gets value 0 with error 3 on every pass.
    if (m_bUnusable) {
        m_pItem->SetValue(Variant(std::int32_t{0}), 3);
        return true;
    }
    for (std::size_t i = 0; i < m_sourceIds.size(); ++i) {
        Variant value;
        LONG error = 0;
        // A source in error, or one removed since, reaches the equation as "no value".
        if (!m_pDataBase->PeekValue(m_sourceIds[i], &value, &error) || error != 0) {
            VariantClear(&value);
        }
        // Each source is passed under the name the equation object returned for it, not its string
        // id.
        m_pPoint->put_Value(m_sourceNames[i], value);
    }
    Variant result;
    if (m_pPoint->ExecuteCode(&result) == S_OK) {
        m_pItem->SetValue(result, 0);
    } else {
        m_pItem->SetValue(Variant(std::int32_t{0}), 3);
    }
    return true;
}

CDerivedDevice::CDerivedDevice(std::string host, std::string key, CDataBase* database)
    : CDevice(std::move(key), std::move(host), database) {
    // There is no network peer, so the status stays 1.
    m_byStatus = 1;
    m_byStatusRead = 1;
}

void CDerivedDevice::AddItem(const std::string& /*community*/, const std::string& /*walkBase*/,
                             snmp::CItemBase* item) {
    TimedLock lock(m_pollItemsMutex, kLockTimeoutMs, "CDerivedDevice::AddItem", LockTimeoutSink());
    auto it = m_pollItems.find(item->Id());
    if (it == m_pollItems.end()) {
        // Adding an id that already has an entry reuses that entry, which then clears and reloads
        // its equation.
        it = m_pollItems.emplace(item->Id(), std::make_unique<CDerivedPollItems>(m_pDataBase));
    }
    it->second->AddItem(item);
}

void CDerivedDevice::RemoveItem(const std::string& id) {
    TimedLock lock(m_pollItemsMutex, kLockTimeoutMs, "CDerivedDevice::RemoveItem", LockTimeoutSink());
    auto it = m_pollItems.find(id);
    if (it == m_pollItems.end()) {
        ReportEngineMessage("Internal Error in CDerivedDevice::RemoveItem, item " + id + " not found.");
        return;
    }
    m_pollItems.erase(it);
}

BYTE CDerivedDevice::PollAllItems(snmp::Udp* udp) {
    if (udp != nullptr) {
        throw std::logic_error("CDerivedDevice::PollAllItems:  non-NULL Udp pointer!");
    }
    TimedLock lock(m_pollItemsMutex, kLockTimeoutMs, "CDerivedDevice::PollAllItems", LockTimeoutSink());
    for (auto& [id, list] : m_pollItems) {
        list->UpdateItem(nullptr, m_pDataBase, m_strName);
    }
    return m_byStatus.load();
}

}  // namespace orvalis::engine
