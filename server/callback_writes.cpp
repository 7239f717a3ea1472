// Client writes: static points keep what clients write; every other item is written to its
// device through the engine, one item at a time (WriteItem) or all at once (Write, the engine's
// BulkWrite). The write lock serializes writes; the toolkit's lock is held only while item data
// changes, never while the engine waits for a device.

#include "platform/com/safearray.h"
#include "platform/sync/timed_lock.h"
#include "server/opc_server_callback.h"
#include "server/quality.h"
#include "server/server_log.h"
#include "store/enums.h"

namespace orvalis::server {

namespace {

// After an hour a write goes on unserialized rather than never.
constexpr DWORD kWriteLockWaitMs = 3600000;

const sync::TimeoutSink& LogSink() {
    static const sync::TimeoutSink sink = [](const std::string& text) { ServerLog(text); };
    return sink;
}

// One SetRequest of a bulk write.
struct WriteEntry {
    DWORD index = 0;
    LONG kind = 0;
    const CSNMPMib* item = nullptr;
    const VARIANT* value = nullptr;
    bool writeToDatabase = false;
    LONG snmpType = 0;
};

// The agent's wrongType, which the engine also gives a value no SetRequest could carry.
constexpr LONG kWrongTypeError = 7;

SafeArrayPtr Vector(VARTYPE vt, std::size_t count) {
    return SafeArrayPtr(SafeArrayCreateVector(vt, 0, static_cast<ULONG>(count)));
}

void PutLong(SAFEARRAY* array, LONG at, LONG value) {
    SafeArrayPutElement(array, &at, &value);
}

void PutText(SAFEARRAY* array, LONG at, const std::string& text) {
    Bstr value(text);
    SafeArrayPutElement(array, &at, value.Get());
}

void PutBool(SAFEARRAY* array, LONG at, bool value) {
    VARIANT_BOOL flag = value ? VARIANT_TRUE : VARIANT_FALSE;
    SafeArrayPutElement(array, &at, &flag);
}

}  // namespace

LONG COPCServerCallback::SnmpTypeToWrite(const CSNMPMib& item) const {
    if (item.m_lSnmpType != 0 || !m_pEngine)
        return item.m_lSnmpType;
    // A tag configured without a type is written as the agent last gave its value.
    LONG type = 0;
    m_pEngine->GetAnsweredType(item.m_bstrFullId, &type);
    return type;
}

HRESULT COPCServerCallback::RefuseUntypedWrite(const CSNMPMib& item) const {
    // Nothing is sent: without a type the value cannot be put in a SetRequest. The device is not
    // down for it, and the client learns that the type is the trouble.
    LogQuality(item, kWrongTypeError);
    return OPC_E_BADTYPE;
}

HRESULT COPCServerCallback::WriteStaticPoint(CSNMPMib* pItem, const VARIANT& value) {
    try {
        ItemDataLock lock(*this);
        pItem->SetValue(value);
        pItem->SetTimestamp(TKNow());
    } catch (...) {
        ServerLog("COPCServerCallback::WriteStaticPoint: Unexpected exception.");
    }
    return S_OK;
}

HRESULT COPCServerCallback::Write(const VARIANT* pValues, CTKItem** ppItems, DWORD dwCount,
                                  HRESULT* pErrors) {
    sync::TimedLock writeLock(m_writeLock, kWriteLockWaitMs, "COPCServerCallback::Write", LogSink(),
                              sync::OnTimeout::GiveUp);
    try {
        std::vector<WriteEntry> entries;
        for (DWORD i = 0; i < dwCount; ++i) {
            auto* item = static_cast<CSNMPMib*>(ppItems[i]);
            if (pErrors[i] != S_OK || !item)
                continue;
            if (item->IsStaticPoint()) {
                pErrors[i] = WriteStaticPoint(item, pValues[i]);
            } else if (item->Enterprise().empty() && item->m_lItemKind == DV_NOTIFICATION) {
                pErrors[i] = m_pEngine ? m_pEngine->ResetPoint(item->m_bstrFullId) : E_FAIL;
            } else if (item->Enterprise().empty()) {
                const LONG type = SnmpTypeToWrite(*item);
                if (type == 0) {
                    pErrors[i] = RefuseUntypedWrite(*item);
                    continue;
                }
                entries.push_back({i, item->m_lItemKind, item, &pValues[i], false, type});
            } else {
                // Trap items and variables are the engine's own values: written there, not sent.
                entries.push_back({i, DV_SNMP, item, &pValues[i], true, item->m_lSnmpType});
            }
        }

        const std::size_t n = entries.size();
        SafeArrayPtr kinds = Vector(VT_I4, n), addresses = Vector(VT_BSTR, n),
                     communities = Vector(VT_BSTR, n), objectIds = Vector(VT_BSTR, n),
                     ids = Vector(VT_BSTR, n), types = Vector(VT_I4, n), values = Vector(VT_VARIANT, n),
                     errors = Vector(VT_I4, n), changed = Vector(VT_BOOL, n), toDatabase = Vector(VT_BOOL, n),
                     versions = Vector(VT_I4, n);
        for (LONG k = 0; k < static_cast<LONG>(n); ++k) {
            const WriteEntry& e = entries[static_cast<std::size_t>(k)];
            PutLong(kinds.get(), k, e.kind);
            PutText(addresses.get(), k, e.item->Address());
            PutText(communities.get(), k, e.item->Community());
            PutText(objectIds.get(), k, e.item->ObjectId());
            PutText(ids.get(), k, std::string(e.item->FullId()));
            PutLong(types.get(), k, e.snmpType);
            SafeArrayPutElement(values.get(), &k, e.value);
            PutLong(errors.get(), k, 0);
            PutBool(changed.get(), k, false);
            PutBool(toDatabase.get(), k, e.writeToDatabase);
            PutLong(versions.get(), k, e.item->SnmpVersion());
        }
        if (m_pEngine) {
            m_pEngine->BulkWrite(static_cast<LONG>(n), kinds.get(), addresses.get(), communities.get(),
                                 objectIds.get(), ids.get(), types.get(), values.get(), errors.get(),
                                 changed.get(), toDatabase.get(), versions.get());
        }

        HRESULT result = S_OK;
        for (LONG k = 0; k < static_cast<LONG>(n); ++k) {
            const WriteEntry& e = entries[static_cast<std::size_t>(k)];
            if (e.index >= dwCount) {
                ServerLog("COPCServerCallback::Write: bad index: index=" + std::to_string(e.index));
                continue;
            }
            LONG lError = 0;
            SafeArrayGetElement(errors.get(), &k, &lError);
            // A wrong type, the agent's or found before sending, is the client's to mend.
            pErrors[e.index] = lError == kWrongTypeError ? OPC_E_BADTYPE : lError != 0 ? S_FALSE : S_OK;
            if (lError != 0) {
                if (lError == kDeviceDownError)
                    MarkDeviceDown(e.item->TopDevice());
                LogQuality(*e.item, lError);
            }
        }
        for (DWORD i = 0; i < dwCount; ++i) {
            if (pErrors[i] != S_OK)
                result = S_FALSE;
        }
        return result;
    } catch (...) {
        ServerLog("COPCServerCallback::Write: Unexpected exception.");
        return E_FAIL;
    }
}

HRESULT COPCServerCallback::WriteItem(const VARIANT& value, CTKItem* pItem) {
    sync::TimedLock writeLock(m_writeLock, kWriteLockWaitMs, "COPCServerCallback::WriteItem", LogSink(),
                              sync::OnTimeout::GiveUp);
    auto* item = static_cast<CSNMPMib*>(pItem);
    if (!item)
        return S_OK;
    if (item->IsStaticPoint())
        return WriteStaticPoint(item, value);
    try {
        HRESULT result = S_OK;
        LONG lError = 0;
        VARIANT_BOOL bError = VARIANT_FALSE;
        if (!m_pEngine) {
            result = S_FALSE;
        } else if (item->Enterprise().empty() && item->m_lItemKind == DV_NOTIFICATION) {
            result = m_pEngine->ResetPoint(item->m_bstrFullId);
        } else if (item->Enterprise().empty()) {
            const LONG type = SnmpTypeToWrite(*item);
            if (type == 0)
                return RefuseUntypedWrite(*item);
            result = m_pEngine->WriteItem(item->m_lItemKind, Bstr(item->Address()), Bstr(item->Community()),
                                          Bstr(item->ObjectId()), type, value, &lError, &bError,
                                          VARIANT_FALSE, item->SnmpVersion());
            if (FAILED(result)) {
                // Refused before anything was sent (the value has no form of the type): the device
                // is not down, and the item keeps what it had.
                if (bError != VARIANT_FALSE)
                    LogQuality(*item, lError);
                return result == DISP_E_TYPEMISMATCH || lError == kWrongTypeError ? OPC_E_BADTYPE : result;
            }
        } else {
            result = m_pEngine->WriteItem(DV_SNMP, Bstr(item->Address()), Bstr(item->Community()),
                                          item->m_bstrFullId, item->m_lSnmpType, value, &lError, &bError,
                                          VARIANT_TRUE, item->SnmpVersion());
            for (const std::string& variable : item->TrapVariables())
                m_pEngine->ResetPoint(Bstr(variable));
        }

        WORD quality = OPC_QUALITY_GOOD;
        {
            ItemDataLock lock(*this);
            item->SetTimestamp(TKNow());
            if (result == S_FALSE) {
                lError = kDeviceDownError;
                MarkDeviceDown(item->TopDevice());
            }
            quality = QualityFromError(lError);
            item->SetQuality(quality);
        }
        if (quality != OPC_QUALITY_GOOD && bError != VARIANT_FALSE)
            LogQuality(*item, lError);
        if (lError == kWrongTypeError)
            return OPC_E_BADTYPE;
    } catch (...) {
        ServerLog("COPCServerCallback::WriteItem: Unexpected exception.");
    }
    return S_OK;
}

}  // namespace orvalis::server
