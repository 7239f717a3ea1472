#include "server/opc_server_callback.h"

#include <cstring>

#include "server/quality.h"
#include "server/server_log.h"
#include "server/server_strings.h"
#include "server/tree_browser.h"
#include "store/enums.h"

namespace orvalis::server {

namespace {

// What a refresh starts from, so that a tag the engine does not know (a derived item whose
// equation could not be registered) shows bad rather than good.
constexpr LONG kNotKnownToEngine = 0x7FFFFFFF;

// Settings points and the status item never show that a device answers.
constexpr const char* kSettingsNames[] = {
    "$KestrelMinimumPollTime", "$KestrelDeviceTimeOut", "$KestrelDeviceRetries",
    "$KestrelDeviceSkipCount", "$KestrelDeviceNoItems", kStatusItemName,
};

double FileTimeToDate(const FILETIME& ft) {
    constexpr double kTicksPerDay = 864000000000.0;
    constexpr std::int64_t kOleEpochTicks = 94353120000000000LL;  // 1899-12-30
    return static_cast<double>(FileTimeToTicks(ft) - kOleEpochTicks) / kTicksPerDay;
}

}  // namespace

COPCServerCallback::COPCServerCallback() = default;

COPCServerCallback::~COPCServerCallback() {
    // The engine stops its threads when released; it goes before the store it reads.
    m_pPingRage.Reset();
    m_pEngine.Reset();
    m_pStore.Reset();
}

bool COPCServerCallback::IsDeviceDown(const std::string& device) const {
    std::lock_guard lock(m_deviceLock);
    return m_downDevices.count(device) > 0;
}

bool COPCServerCallback::MarkDeviceDown(const std::string& device, DownBy by) {
    std::lock_guard lock(m_deviceLock);
    const auto [it, added] = m_downDevices.emplace(device, by);
    // Once its polling finds it down too, only an answer of the device itself brings it back.
    if (by == DownBy::Poll)
        it->second = DownBy::Poll;
    m_bAnyDeviceDown = true;
    m_deviceStates.Down(device);
    return added;
}

bool COPCServerCallback::ShowsDeviceUp(const CSNMPMib& item) {
    // History values are the engine's own and read good whether or not the device answers.
    if (item.IsHistoryItem())
        return false;
    if (item.DeviceType() == DEV_HEARTBEAT)
        return item.FullId().find("comTime") != std::string::npos;
    if (item.DeviceType() != DEV_STANDARD || !item.Enterprise().empty())
        return false;
    for (const char* name : kSettingsNames) {
        if (item.FullId().find(name) != std::string::npos)
            return false;
    }
    return true;
}

void COPCServerCallback::NoteDeviceAnswered(const CSNMPMib& item) {
    if (!m_deviceStates.KnownUp(item.TopDevice()) && ShowsDeviceUp(item))
        m_deviceStates.Answered(item.TopDevice());
}

void COPCServerCallback::NoteDeviceUp(const CSNMPMib& item) {
    NoteDeviceAnswered(item);
    if (!m_bAnyDeviceDown || !ShowsDeviceUp(item))
        return;
    std::lock_guard lock(m_deviceLock);
    const auto it = m_downDevices.find(item.TopDevice());
    if (it == m_downDevices.end())
        return;
    // A host that answers pings may still have no agent that answers: the device stays down, and
    // its log does not flap between the two.
    if (item.DeviceType() == DEV_HEARTBEAT && it->second == DownBy::Poll)
        return;
    m_downDevices.erase(it);
    ServerLog(FormatServerString(IDS_DEVICE_UP, {item.TopDevice()}));
    m_bAnyDeviceDown = !m_downDevices.empty();
}

void COPCServerCallback::ToCanonicalType(const CSNMPMib& item, Variant& value) {
    const VARTYPE canonical = item.GetCanonicalType();
    if (canonical == VT_EMPTY || value.vt == canonical || value.vt == VT_EMPTY)
        return;
    // The engine hands some values over in a wider form than the item's (a Counter64 as VT_UI8,
    // an Opaque float as VT_R4); clients get them in the type the item's node announces.
    Variant converted;
    if (SUCCEEDED(VariantChangeTypeEx(&converted, &value, LOCALE_INVARIANT, 0, canonical)))
        value = std::move(converted);
}

void COPCServerCallback::ApplyStatusItemRule(const CSNMPMib& item, Variant& value, WORD* quality) {
    if (item.Name() != kStatusItemName)
        return;
    value = Variant(std::int32_t{*quality == OPC_QUALITY_GOOD ? 1 : 0});
    *quality = OPC_QUALITY_GOOD;
}

void COPCServerCallback::LogQuality(const CSNMPMib& item, LONG lError) const {
    ServerLog(QualityText(lError, item.FullId(), item.TopDevice()));
}

HRESULT COPCServerCallback::CreateItem(const std::string& szItemID, CTKItem** ppItem) {
    if (!ppItem)
        return E_POINTER;
    *ppItem = nullptr;
    EnsureDeviceLoaded(szItemID);
    CSNMPMib* item = m_tree.FindItem(szItemID);
    if (!item) {
        ServerLog(FormatServerString(IDS_UNKNOWN_ITEM, {szItemID}));
        return OPC_E_UNKNOWNITEMID;
    }
    *ppItem = item;
    // The client gets the item even when its equation cannot be registered; it then reads bad.
    AddToEngine(item);
    return S_OK;
}

void COPCServerCallback::ReleaseItems(CTKItem** ppItems, DWORD dwCount) {
    for (DWORD i = 0; i < dwCount; ++i)
        RemoveFromEngine(static_cast<CSNMPMib*>(ppItems[i]));
}

HRESULT COPCServerCallback::UpdateItems(CTKItem** ppItems, DWORD dwCount) {
    ItemDataLock lock(*this);
    try {
        if (!m_pEngine)
            return S_OK;
        const FILETIME now = TKNow();
        for (DWORD i = 0; i < dwCount; ++i) {
            auto* item = static_cast<CSNMPMib*>(ppItems[i]);
            if (!item || item->IsStaticPoint())
                continue;
            Variant value(item->GetValue());
            LONG lError = kNotKnownToEngine;
            VARIANT_BOOL bError = VARIANT_FALSE;
            const HRESULT hr = m_pEngine->GetValue(item->m_bstrFullId, item->m_lItemKind, item->m_lTopKind,
                                                   &value, &lError, &bError);
            if (hr == S_FALSE && lError != kDeviceDownError)
                lError = kNotKnownToEngine;
            WORD quality = QualityFromError(lError);
            // A device going down is logged once, when it goes, not once per tag.
            bool logIt = bError != VARIANT_FALSE && lError != kNotKnownToEngine;
            if (lError == kDeviceDownError)
                logIt = MarkDeviceDown(item->TopDevice(), DownBy::Poll);
            if (quality == OPC_QUALITY_GOOD)
                NoteDeviceUp(*item);
            item->SetTimestamp(now);
            ToCanonicalType(*item, value);
            ApplyStatusItemRule(*item, value, &quality);
            item->SetQuality(quality);
            item->SetValue(value);
            if (logIt)
                LogQuality(*item, lError);
        }
    } catch (...) {
        ServerLog("COPCServerCallback::UpdateItems: Unexpected exception.");
    }
    return S_OK;
}

HRESULT COPCServerCallback::ReadItem(CTKItem* pItem) {
    auto* item = static_cast<CSNMPMib*>(pItem);
    if (!item || item->IsStaticPoint() || !m_pEngine)
        return S_OK;
    try {
        Variant value;
        {
            ItemDataLock lock(*this);
            value = Variant(item->GetValue());
        }
        LONG lError = 0;
        VARIANT_BOOL bError = VARIANT_FALSE;
        if (item->DeviceType() == DEV_STANDARD && !item->Enterprise().empty()) {
            // Trap values arrive with traps; the device has nothing to read.
            value = value.vt == VT_BSTR ? Variant(std::string_view()) : Variant(std::int32_t{0});
        } else if (item->IsHistoryItem()) {
            // History values are the engine's own; the device holds no object for them.
            if (m_pEngine->GetValue(item->m_bstrFullId, item->m_lItemKind, item->m_lTopKind, &value, &lError,
                                    &bError) == S_FALSE &&
                lError != kDeviceDownError)
                lError = kNotKnownToEngine;
        } else {
            std::string device = item->TopDevice();
            if (item->DeviceType() == DEV_HEARTBEAT && item->m_lTopKind == DV_SNMP)
                device += ".HeartBeat";
            // Outside the toolkit's lock: a device that does not answer holds up only this read.
            m_pEngine->ReadItem(item->m_lItemKind, Bstr(item->Address()), Bstr(item->Community()),
                                Bstr(item->ObjectId()), item->m_lIndex, &value, &lError, &bError,
                                item->SnmpVersion(), Bstr(device), item->m_bstrFullId);
        }
        ItemDataLock lock(*this);
        item->SetTimestamp(TKNow());
        WORD quality = QualityFromError(lError);
        // A client that only reads sees outages too: they are logged once, as a refresh logs them.
        if (lError == kDeviceDownError && MarkDeviceDown(item->TopDevice(), DownBy::Request))
            LogQuality(*item, lError);
        if (quality == OPC_QUALITY_GOOD && !item->IsHistoryItem())
            NoteDeviceUp(*item);
        ToCanonicalType(*item, value);
        ApplyStatusItemRule(*item, value, &quality);
        item->SetQuality(quality);
        item->SetValue(value);
    } catch (...) {
        ServerLog("COPCServerCallback::ReadItem: Unexpected exception.");
    }
    return S_OK;
}

std::unique_ptr<CTKBrowser> COPCServerCallback::CreateBrowser() {
    ServerLog(LoadServerString(IDS_LOADING_BROWSER));
    {
        std::lock_guard lock(m_loadLock);
        while (!m_devicesNotLoaded.empty())
            LoadDeviceByName(*m_devicesNotLoaded.begin());
        m_bAllLoaded = true;
    }
    return std::make_unique<CSNMPTreeBrowser>(m_tree);
}

HRESULT COPCServerCallback::SetUpdateRate(DWORD dwRequested, DWORD* pdwGranted) {
    if (!pdwGranted)
        return E_POINTER;
    if (!m_pEngine) {
        *pdwGranted = dwRequested;
        return S_OK;
    }
    if (static_cast<LONG>(dwRequested) >= m_lScanRate) {
        LONG actual = 0;
        m_pEngine->put_UpdateInterval(static_cast<LONG>(dwRequested), &actual);
    }
    LONG interval = 0;
    m_pEngine->GetUpdateInterval(&interval);
    m_lGrantedInterval = interval;
    *pdwGranted = static_cast<DWORD>(interval);
    return S_OK;
}

void COPCServerCallback::ActiveStateChanged(CTKItem** ppItems, DWORD dwCount) {
    if (!m_pEngine)
        return;
    for (DWORD i = 0; i < dwCount; ++i) {
        auto* item = static_cast<CSNMPMib*>(ppItems[i]);
        // Static points are the server's own values: the engine has no tag for them.
        if (item && !item->IsStaticPoint())
            m_pEngine->UpdateItemActiveState(item->m_bstrFullId, item->IsActive());
    }
}

HRESULT COPCServerCallback::QueryAvailableProperties(const std::string& szItemID, std::vector<DWORD>* pIDs,
                                                     std::vector<std::string>* pDescriptions,
                                                     std::vector<VARTYPE>* pTypes) {
    EnsureDeviceLoaded(szItemID);
    return CTKServerCallback::QueryAvailableProperties(szItemID, pIDs, pDescriptions, pTypes);
}

HRESULT COPCServerCallback::LookupItemIDs(const std::string& szItemID, DWORD dwCount,
                                          const DWORD* pdwPropertyIDs,
                                          std::vector<std::string>* pszNewItemIDs, HRESULT* pErrors) {
    EnsureDeviceLoaded(szItemID);
    return CTKServerCallback::LookupItemIDs(szItemID, dwCount, pdwPropertyIDs, pszNewItemIDs, pErrors);
}

HRESULT COPCServerCallback::GetItemProperties(const std::string& szItemID, DWORD dwCount,
                                              const DWORD* pdwPropertyIDs, VARIANT* pvValues,
                                              HRESULT* pErrors) {
    EnsureDeviceLoaded(szItemID);
    const CTreeNode* node = m_tree.Find(szItemID);
    if (!node)
        return OPC_E_UNKNOWNITEMID;
    auto put = [&](DWORD i, Variant value) {
        VariantClear(&pvValues[i]);
        value.Detach(&pvValues[i]);
        pErrors[i] = S_OK;
    };
    if (!node->m_bIsItem) {
        // A folder has an image (a device's) and a kind; the item properties are not its own.
        for (DWORD i = 0; i < dwCount; ++i) {
            if (pdwPropertyIDs[i] == 5002)
                put(i, Variant(std::string_view(node->Folder().m_strImage)));
            else if (pdwPropertyIDs[i] == 5005)
                put(i, Variant(static_cast<std::int32_t>(node->m_lKind)));
        }
        return S_OK;
    }
    const CSNMPMib& item = *node->m_pItem;
    ItemDataLock lock(*this);
    for (DWORD i = 0; i < dwCount; ++i) {
        Variant value;
        switch (pdwPropertyIDs[i]) {
            case OPC_PROP_CDT:
                value.vt = VT_I2;
                value.iVal = static_cast<std::int16_t>(item.GetCanonicalType());
                break;
            case OPC_PROP_VALUE:
                value = Variant(item.GetValue());
                break;
            case OPC_PROP_QUALITY:
                value.vt = VT_I2;
                value.iVal = static_cast<std::int16_t>(item.GetQuality());
                break;
            case OPC_PROP_TIME:
                value.vt = VT_DATE;
                value.date = FileTimeToDate(item.GetTimestamp());
                break;
            case OPC_PROP_RIGHTS:
                value = Variant(static_cast<std::int32_t>(item.GetAccessRights()));
                break;
            case OPC_PROP_SCANRATE:
                value.vt = VT_R4;
                value.fltVal = static_cast<float>(m_lScanRate);
                break;
            case OPC_PROP_DESC:
                value = Variant(std::string_view(item.Description()));
                break;
            case 5002:
                value = Variant(std::string_view());
                break;
            case 5003:
                if (item.Derived() != 0) {
                    const std::size_t dot = item.FullId().find('.');
                    value = Variant(dot == std::string_view::npos ? std::string_view()
                                                                  : item.FullId().substr(dot + 1));
                } else {
                    value = Variant(std::string_view(item.ObjectId()));
                }
                break;
            case 5004:
                value = Variant(std::string_view(std::to_string(item.m_lIndex)));
                break;
            case 5005:
                value = Variant(static_cast<std::int32_t>(node->m_lKind));
                break;
            default:
                continue;  // left as the toolkit passed it
        }
        put(i, std::move(value));
    }
    return S_OK;
}

HRESULT COPCServerCallback::GetItemTypeAndAccess(const std::string& szItemID, VARTYPE* pvtCanonical,
                                                 DWORD* pdwAccessRights) {
    EnsureDeviceLoaded(szItemID);
    const CSNMPMib* item = m_tree.FindItem(szItemID);
    if (!item)
        return OPC_E_UNKNOWNITEMID;
    if (pvtCanonical)
        *pvtCanonical = item->GetCanonicalType();
    if (pdwAccessRights)
        *pdwAccessRights = item->GetAccessRights();
    return S_OK;
}

}  // namespace orvalis::server
