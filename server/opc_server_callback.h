#pragma once
// COPCServerCallback: where OPC clients' requests meet the polling engine. It builds the item
// space from the configuration store when the server starts, registers tags with the engine
// while clients hold them, refreshes, reads and writes items through the engine, turns the
// engine's error codes into qualities and log lines, and keeps track of devices that are down.
//
// Locks, always taken in this order: the write lock (serializes writes), the toolkit's lock
// (Lock/Unlock, around every change of item data), the device lock (the down-device set).
// Engine calls that wait on the network (single reads and writes) run outside the toolkit's
// lock, so one slow device never holds up the other clients' refreshes.

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/component/grainmill.h"
#include "opc/toolkit/tk_callback.h"
#include "platform/sync/timed_lock.h"
#include "server/device_states.h"
#include "server/snmp_mib.h"
#include "server/tree.h"
#include "store/stockroll.h"

namespace orvalis::server {

// Holds the toolkit's lock (recursive) for a scope.
class ItemDataLock {
  public:
    explicit ItemDataLock(CTKServerCallback& callback) : m_callback(callback) { m_callback.Lock(); }
    ~ItemDataLock() { m_callback.Unlock(); }
    ItemDataLock(const ItemDataLock&) = delete;
    ItemDataLock& operator=(const ItemDataLock&) = delete;

  private:
    CTKServerCallback& m_callback;
};

class COPCServerCallback : public CTKServerCallback {
  public:
    COPCServerCallback();
    ~COPCServerCallback() override;

    // Creates the configuration store, the engine and the network search by their ProgIDs and
    // builds the whole item space. S_OK, or the failure of the component that could not be
    // created (logged); the callback then serves an empty item space. The store is released once
    // the item space is built: the configuration is read at start-up only.
    HRESULT Initialize();
    // The same with components the caller made (tests hand in their own engine).
    HRESULT Initialize(ComPtr<IDeviceFiles> store, ComPtr<IUpdateItems> engine, ComPtr<IPingRage> search);

    // ---- toolkit operations ----
    HRESULT CreateItem(const std::string& szItemID, CTKItem** ppItem) override;
    void ReleaseItems(CTKItem** ppItems, DWORD dwCount) override;
    HRESULT ReadItem(CTKItem* pItem) override;
    HRESULT Write(const VARIANT* pValues, CTKItem** ppItems, DWORD dwCount, HRESULT* pErrors) override;
    HRESULT WriteItem(const VARIANT& value, CTKItem* pItem) override;
    HRESULT UpdateItems(CTKItem** ppItems, DWORD dwCount) override;
    std::unique_ptr<CTKBrowser> CreateBrowser() override;
    HRESULT SetUpdateRate(DWORD dwRequested, DWORD* pdwGranted) override;
    void ActiveStateChanged(CTKItem** ppItems, DWORD dwCount) override;
    HRESULT QueryAvailableProperties(const std::string& szItemID, std::vector<DWORD>* pIDs,
                                     std::vector<std::string>* pDescriptions,
                                     std::vector<VARTYPE>* pTypes) override;
    HRESULT GetItemProperties(const std::string& szItemID, DWORD dwCount, const DWORD* pdwPropertyIDs,
                              VARIANT* pvValues, HRESULT* pErrors) override;
    HRESULT LookupItemIDs(const std::string& szItemID, DWORD dwCount, const DWORD* pdwPropertyIDs,
                          std::vector<std::string>* pszNewItemIDs, HRESULT* pErrors) override;
    HRESULT GetItemTypeAndAccess(const std::string& szItemID, VARTYPE* pvtCanonical,
                                 DWORD* pdwAccessRights) override;

    // The BER type a write of the item is sent as: its configured type, or for a tag configured
    // without one the type of the agent's last answer; 0 when neither is known.
    LONG SnmpTypeToWrite(const CSNMPMib& item) const;
    // A write refused before anything is sent, for want of a type: OPC_E_BADTYPE, logged.
    HRESULT RefuseUntypedWrite(const CSNMPMib& item) const;
    // A client's write of a static point: only the value clients read back changes.
    HRESULT WriteStaticPoint(CSNMPMib* pItem, const VARIANT& value);

    // ---- item space ----
    // The configured top-level device an identifier belongs to; empty if none.
    std::string ResolveDeviceName(const std::string& id) const;
    void LoadDevice(const std::string& id);
    void EnsureDeviceLoaded(const std::string& id);
    // Registers an item with the engine (a derived item with every item its equation uses, a
    // history item with its owner): S_OK or OPC_E_UNKNOWNITEMID. RemoveFromEngine withdraws
    // exactly what AddToEngine registered.
    HRESULT AddToEngine(CSNMPMib* pItem);
    void RemoveFromEngine(CSNMPMib* pItem);

    const CTree& Tree() const { return m_tree; }
    IUpdateItems* Engine() const { return m_pEngine.Get(); }
    IPingRage* NetworkSearch() const { return m_pPingRage.Get(); }
    LONG ScanRate() const { return m_lScanRate; }
    bool IsDeviceDown(const std::string& device) const;
    // Each configured device's state as refreshes and device reads find it, for the window.
    const CDeviceStates& DeviceStates() const { return m_deviceStates; }

  private:
    struct DeviceConfig;
    struct TagConfig;

    // Loading (item_space.cpp).
    // By value: callers pass the first name of the set that this erases it from.
    void LoadDeviceByName(std::string name);
    void LoadDeviceNode(IDevice* device, CTreeNode* parent, LONG kind, const DeviceConfig* owner);
    void LoadTags(IDevice* device, CTreeNode* folder, const DeviceConfig& config, const DeviceConfig* owner);
    CSNMPMib* CreateTagItem(const TagConfig& tag, const DeviceConfig& device, const DeviceConfig* owner,
                            const std::string& name, const std::string& enterprise, CTreeNode* folder,
                            bool* skipped);
    void CreateHistoryItems(const TagConfig& tag, const DeviceConfig& device, const std::string& name,
                            CTreeNode* folder);
    void CreateStaticPoint(CTreeNode* folder, const DeviceConfig& device, const char* name,
                           const char* description, LONG value);
    void CreateStatusItem(CTreeNode* folder, const DeviceConfig& device);
    std::unique_ptr<CSNMPMib> NewItem(const DeviceConfig& device) const;
    void FinishItem(CSNMPMib& item);
    // The top-level device of an item that has none yet.
    static const std::string& NoTopDevice() {
        static const std::string none;
        return none;
    }
    std::vector<std::string> UsedIdentifiers(const std::string& equation);
    LONG TopDeviceType(const std::string& topDevice) const;

    // Engine registration (engine_registration.cpp).
    HRESULT AddToEngine(CSNMPMib* pItem, std::vector<const CSNMPMib*>& path);
    void RemoveFromEngine(CSNMPMib* pItem, std::vector<const CSNMPMib*>& path);
    // How many leading identifiers of a derived item's equation can be registered, and whether
    // that is all of them: the rest starts at one that is no item, or one that would register
    // itself again.
    std::size_t UsableIdentifiers(const CSNMPMib& item, const std::vector<const CSNMPMib*>& path,
                                  bool* complete) const;

    // Qualities and devices (opc_server_callback.cpp).
    // How a device was found down: by its polling (a refresh), or by a request of a client (a device
    // read or a write).
    enum class DownBy { Poll, Request };
    // Marks a top-level device down; true when it was not down before, so that its going down is
    // to be logged (once, whichever found it).
    bool MarkDeviceDown(const std::string& device, DownBy by = DownBy::Request);
    // Whether a good refresh or read of this item shows that its device answers again. The
    // heartbeat's comTime shows only that the host answers pings: it brings back a device that a
    // request found down, never one whose polling does not answer.
    static bool ShowsDeviceUp(const CSNMPMib& item);
    void NoteDeviceUp(const CSNMPMib& item);
    // A good value of the item: its device answers (for the window's list; logs nothing).
    void NoteDeviceAnswered(const CSNMPMib& item);
    // The window's list of devices, from the top level of the tree once it is built.
    void ConfigureDeviceStates();
    // The value in the item's canonical type, when it converts.
    static void ToCanonicalType(const CSNMPMib& item, Variant& value);
    // The status item reads 1 while its device answers and 0 otherwise, always with good quality.
    static void ApplyStatusItemRule(const CSNMPMib& item, Variant& value, WORD* quality);
    void LogQuality(const CSNMPMib& item, LONG lError) const;

    // What the items share, one per device node and one name per top-level device; declared
    // before the tree, whose items refer to them.
    std::deque<CMibDevice> m_mibDevices;
    std::set<std::string> m_topDeviceNames;
    CTextPool m_texts;
    CTree m_tree;
    ComPtr<IDeviceFiles> m_pStore;  // while the item space is built
    ComPtr<IUpdateItems> m_pEngine;
    ComPtr<IPingRage> m_pPingRage;
    LONG m_lScanRate = 1000;
    LONG m_lGrantedInterval = 0;

    mutable std::mutex m_deviceLock;
    std::map<std::string, DownBy> m_downDevices;
    std::atomic<bool> m_bAnyDeviceDown{false};
    CDeviceStates m_deviceStates;

    std::set<std::string> m_configuredDevices;
    std::set<std::string> m_devicesNotLoaded;
    std::mutex m_loadLock;
    std::atomic<bool> m_bAllLoaded{true};
    std::map<std::string, LONG> m_topDeviceTypes;
    bool m_bCounter64AsUInt64 = false;
    CLSID m_clsidDerivedPoint{};
    bool m_bDerivedPointKnown = false;

    // The platform's timed mutex rather than the standard one, whose timed waits ThreadSanitizer
    // does not follow.
    sync::TimedMutex m_writeLock{"write"};
};

}  // namespace orvalis::server
