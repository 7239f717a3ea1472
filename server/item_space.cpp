// Building the item space: the whole configuration is read from the store once, when the server
// starts, into the browse tree; every device is handed to the engine, and every tag's trap name
// to its trap table. Tags themselves reach the engine only while a client holds them.

#include <malloc.h>

#include <string_view>

#include "equations/derived_point.h"
#include "platform/com/activation.h"
#include "server/opc_server_callback.h"
#include "server/server_log.h"
#include "server/server_settings.h"
#include "server/server_strings.h"
#include "store/enums.h"

namespace orvalis::server {

namespace {

// Calls a property getter that fills a Bstr and returns its text as std::string. The getter's
// HRESULT is dropped.
template <class T, class Getter>
std::string Text(T* object, Getter getter) {
    Bstr text;
    (object->*getter)(&text);
    return text.Str();
}

// Same for LONG properties; a getter that does not write its output leaves 0.
template <class T, class Getter>
LONG Number(T* object, Getter getter) {
    LONG value = 0;
    (object->*getter)(&value);
    return value;
}

// Builds a collection index as a VT_I4 VARIANT; the store's collections are walked from 1 through
// Count.
Variant Index(LONG i) {
    Variant index;
    index.vt = VT_I4;
    index.lVal = i;
    return index;
}

// DA access rights of a tag's access type; notify-only tags exist as items only inside traps,
// where clients read them.
DWORD AccessRights(LONG accessType) {
    switch (accessType) {
        case ACC_READWRITE:
            return OPC_READABLE | OPC_WRITEABLE;
        case ACC_WRITEONLY:
            return OPC_WRITEABLE;
        // Read-only, notify-only and any unlisted access type all become read-only.
        default:
            return OPC_READABLE;
    }
}

// Equations of a sub-device name their owner's tags by the tag's own name; the engine and the
// item space know them by full identifier, so the owner's name goes after every "val(".
std::string QualifyEquation(std::string equation, const std::string& owner) {
    // Example: owner "r1" and equation "val(cpu)+val(mem)" give "val(r1.cpu)+val(r1.mem)". Each
    // search resumes after the "val(" just handled.
    const std::string prefix = owner + ".";
    for (std::size_t at = equation.find("val("); at != std::string::npos; at = equation.find("val(", at + 5))
        equation.insert(at + 4, prefix);
    return equation;
}

// Splits at every dot and keeps empty parts: "a.b" gives {a, b}, "a..b" gives {a, "", b}, and a
// name without a dot gives a single part.
std::vector<std::string> SplitName(const std::string& name) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t dot = name.find('.'); dot != std::string::npos; dot = name.find('.', start)) {
        parts.push_back(name.substr(start, dot - start));
        start = dot + 1;
    }
    parts.push_back(name.substr(start));
    return parts;
}

// Resolves a ProgID to a class and creates an instance. It logs which step failed and returns that
// step's HRESULT unchanged.
HRESULT CreateByProgId(const char* progId, REFIID iid, void** object) {
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(progId, &clsid);
    if (FAILED(hr)) {
        ServerLog(std::string("COPCServerCallback: ") + progId + " is not registered.");
        return hr;
    }
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, iid, object);
    if (FAILED(hr))
        ServerLog(std::string("COPCServerCallback: cannot create ") + progId + ".");
    return hr;
}

}  // namespace

// One device's settings, read from the store once so that building its node, static points and
// sub-devices works from these copies.
struct COPCServerCallback::DeviceConfig {
    std::string name;
    std::string address;
    std::string community;
    std::string image;
    LONG type = DEV_STANDARD;
    LONG isDerived = 0;
    LONG timeOut = 0;
    LONG retries = 0;
    LONG maxWaitCount = 0;
    LONG maxPollItems = 0;
    LONG snmpVersion = 0;
    LONG enableNetworkAnalyst = 0;
    // What the device's items share, once the device's node is made.
    const CMibDevice* shared = nullptr;

    explicit DeviceConfig(IDevice* d)
        : name(Text(d, &IDevice::get_Name)),
          address(Text(d, &IDevice::get_IPAddress)),
          community(Text(d, &IDevice::get_Community)),
          image(Text(d, &IDevice::get_ImageFile)),
          type(Number(d, &IDevice::get_Type)),
          isDerived(Number(d, &IDevice::get_IsDerived)),
          timeOut(Number(d, &IDevice::get_TimeOut)),
          retries(Number(d, &IDevice::get_Retries)),
          maxWaitCount(Number(d, &IDevice::get_MaxWaitCount)),
          maxPollItems(Number(d, &IDevice::get_MaxPollItems)),
          snmpVersion(Number(d, &IDevice::get_SNMPVersion)),
          enableNetworkAnalyst(Number(d, &IDevice::get_EnableNetworkAnalyst)) {}
};

// One tag's settings, read once per tag; trap variables use the same shape.
struct COPCServerCallback::TagConfig {
    std::string name;
    std::string description;
    std::string objectId;
    LONG accessType = ACC_READONLY;
    LONG dataType = 0;
    LONG pollRate = 0;
    LONG index = 0;
    LONG historyFlags = 0;
    LONG snmpType = 0;
    LONG variantType = VT_EMPTY;
    LONG movingAverageWindow = 0;

    explicit TagConfig(IQueryItem* t)
        : name(Text(t, &IQueryItem::get_Name)),
          description(Text(t, &IQueryItem::get_Description)),
          objectId(Text(t, &IQueryItem::get_ObjectId)),
          accessType(Number(t, &IQueryItem::get_AccessType)),
          dataType(Number(t, &IQueryItem::get_DataType)),
          pollRate(Number(t, &IQueryItem::get_PoleRate)),
          index(Number(t, &IQueryItem::get_OffSetFromBase)),
          historyFlags(Number(t, &IQueryItem::get_HistoryFlags)),
          snmpType(Number(t, &IQueryItem::get_SnmpType)),
          variantType(Number(t, &IQueryItem::get_VariantType)) {
        // The moving-average window comes only from the per-flag value getter; it stays 0 if the
        // getter does not write it.
        t->get_HistoryFlagsValue(FLG_MOVAVG, &movingAverageWindow);
    }
};

// Creates the store, the engine and the search object in that order. The first failure stops the
// sequence and is returned, and nothing is kept.
HRESULT COPCServerCallback::Initialize() {
    ComPtr<IDeviceFiles> store;
    ComPtr<IUpdateItems> engine;
    ComPtr<IPingRage> search;
    HRESULT hr = CreateByProgId("Stockroll.DeviceFiles", IID_IDeviceFiles, store.OutVoid());
    if (SUCCEEDED(hr))
        hr = CreateByProgId("Grainmill.UpdateItems", IID_IUpdateItems, engine.OutVoid());
    if (SUCCEEDED(hr))
        hr = CreateByProgId("Grainmill.PingRage", IID_IPingRage, search.OutVoid());
    if (FAILED(hr))
        return hr;
    return Initialize(std::move(store), std::move(engine), std::move(search));
}

// Only store and engine are required; search may be null and is stored as given.
HRESULT COPCServerCallback::Initialize(ComPtr<IDeviceFiles> store, ComPtr<IUpdateItems> engine,
                                       ComPtr<IPingRage> search) {
    if (!store || !engine)
        return E_POINTER;
    m_pStore = std::move(store);
    m_pEngine = std::move(engine);
    m_pPingRage = std::move(search);

    m_bCounter64AsUInt64 = ReadServerSettings().counter64AsUInt64;
    // The scan rate is read before any device loads, because each SNMP device's minimum-poll
    // static point shows it. The engine may grant a different interval, which is kept in
    // m_lGrantedInterval.
    m_pStore->get_OPCScanRate(&m_lScanRate);
    m_pEngine->put_UpdateInterval(m_lScanRate, &m_lGrantedInterval);
    GrainmillErrorHandler handler = &ServerLog;
    // The engine takes the logging function as a pointer encoded as an integer.
    m_pEngine->SetErrorHandler(reinterpret_cast<std::intptr_t>(handler));
    // Files are loaded before the device collection is counted and walked.
    m_pStore->LoadFiles();

    LONG count = 0;
    m_pStore->get_Count(&count);
    // The collection is 1-based, and an index that fails or yields no device is skipped. Names go
    // into sets, so two devices sharing a name are recorded once.
    for (LONG i = 1; i <= count; ++i) {
        ComPtr<IDevice> device;
        if (m_pStore->Item(Index(i), device.ReleaseAndGetAddressOf()) != S_OK || !device)
            continue;
        std::string name = Text(device.Get(), &IDevice::get_Name);
        m_configuredDevices.insert(name);
        m_devicesNotLoaded.insert(name);
    }
    // Device kinds of top-level devices, looked up the way item lookups find them: by name.
    for (const std::string& name : m_configuredDevices) {
        ComPtr<IDevice> device;
        // For a shared name, the type comes from whichever device ItemByName returns.
        if (m_pStore->ItemByName(Bstr(name), device.ReleaseAndGetAddressOf()) == S_OK && device)
            m_topDeviceTypes[name] = Number(device.Get(), &IDevice::get_Type);
    }

    // All devices load now, in byte-wise order of their names; a name that two devices share
    // loads once.
    std::lock_guard lock(m_loadLock);
    // Each pass removes the set's first name, because LoadDeviceByName erases it before anything
    // else. The loop therefore runs at most once per name.
    while (!m_devicesNotLoaded.empty())
        LoadDeviceByName(*m_devicesNotLoaded.begin());
    // Set under m_loadLock before the device states are configured. EnsureDeviceLoaded reads it to
    // skip name resolution and the lock from then on.
    m_bAllLoaded = true;
    ConfigureDeviceStates();
    // The configuration is read once: the store's copy of it (a few hundred bytes a tag) has done
    // its work, and the memory it took goes back to the system rather than waiting in free lists
    // of this thread's arena, which the threads that serve clients and poll devices do not use.
    m_pStore.Reset();
    ::malloc_trim(0);
    return S_OK;
}

namespace {

// Counts items recursively: an item node counts 1, and a folder counts the sum over its subtree.
// Example: an SNMP device with five static points, the status item, and one tag whose history
// folder holds two items gives 9.
std::size_t ItemsUnder(const CTreeNode& node) {
    if (node.m_bIsItem)
        return 1;
    std::size_t items = 0;
    for (const auto& [name, child] : node.ChildNodes())
        items += ItemsUnder(child);
    return items;
}

}  // namespace

void COPCServerCallback::ConfigureDeviceStates() {
    // Items that clients can reach: a tag whose name another device already took is built but
    // cannot be found, and is not counted.
    std::vector<DeviceInfo> devices;
    std::size_t items = 0;
    // Top-level items still add to items but are not listed as devices. Whether a device is a ping
    // device comes from the node kind.
    for (const auto& [name, node] : m_tree.TopLevel()) {
        const std::size_t under = ItemsUnder(node);
        items += under;
        if (!node.m_bIsItem)
            devices.push_back(
                {std::string(name), node.Folder().m_strAddress, node.m_lKind == NODE_PING_DEVICE, under});
    }
    m_deviceStates.Configure(std::move(devices), items);
}

// Maps an item id to the name of the device it belongs to. DeviceNameOf is given a test that
// accepts only names from the store's device list.
std::string COPCServerCallback::ResolveDeviceName(const std::string& id) const {
    return std::string(DeviceNameOf(
        id, [this](std::string_view name) { return m_configuredDevices.count(std::string(name)) > 0; }));
}

// Loads on demand under m_loadLock. m_bAllLoaded is recomputed on every call, so it turns true
// once the last name is gone.
void COPCServerCallback::LoadDevice(const std::string& id) {
    std::string name = ResolveDeviceName(id);
    std::lock_guard lock(m_loadLock);
    if (m_devicesNotLoaded.count(name))
        LoadDeviceByName(name);
    m_bAllLoaded = m_devicesNotLoaded.empty();
}

void COPCServerCallback::EnsureDeviceLoaded(const std::string& id) {
    if (!m_bAllLoaded)
        LoadDevice(id);
}

// The name leaves the set whatever happens, so that loading always comes to an end, also for a
// device whose name holds a dot and so resolves to another device.
void COPCServerCallback::LoadDeviceByName(std::string name) {
    m_devicesNotLoaded.erase(name);
    ComPtr<IDevice> device;
    // With no store, for example after Initialize has reset it, or with an unknown name, nothing
    // is loaded.
    if (!m_pStore || m_pStore->ItemByName(Bstr(name), device.ReleaseAndGetAddressOf()) != S_OK || !device)
        return;
    LONG type = Number(device.Get(), &IDevice::get_Type);
    // Top-level devices have no parent and no owner. A heartbeat type loads as a ping device, and
    // any other type as an SNMP device.
    LoadDeviceNode(device.Get(), nullptr, type == DEV_HEARTBEAT ? NODE_PING_DEVICE : NODE_SNMP_DEVICE,
                   nullptr);
}

// Returns -1 for a name that is not a top-level device.
LONG COPCServerCallback::TopDeviceType(const std::string& topDevice) const {
    auto it = m_topDeviceTypes.find(topDevice);
    return it == m_topDeviceTypes.end() ? -1 : it->second;
}

// Builds one device's folder and its shared CMibDevice, and registers the device with the engine
// according to kind. It then adds static points, loads the tags, and recurses into sub-devices,
// passing this device as owner.
void COPCServerCallback::LoadDeviceNode(IDevice* device, CTreeNode* parent, LONG kind,
                                        const DeviceConfig* owner) {
    DeviceConfig config(device);
    if (kind == NODE_EVENTS && owner)
        config.address = owner->address;  // events arrive from the owner's address
    CTreeNode* folder = m_tree.AddFolder(parent, config.name, kind, config.address);
    // Every item of this device refers to this element through config.shared, so the container
    // must not move elements as it grows.
    CMibDevice& shared = m_mibDevices.emplace_back();
    shared.m_strAddress = config.address;
    shared.m_strCommunity = config.community;
    shared.m_lDeviceType = config.type;
    shared.m_lDerived = config.isDerived;
    shared.m_lSnmpVersion = config.snmpVersion;
    config.shared = &shared;
    // ownerName is built from an empty string for top-level devices.
    const Bstr address(config.address), name(config.name), ownerName(owner ? owner->name : std::string());

    switch (kind) {
        case NODE_USER_DEFINED:
        case NODE_NETWORK_ANALYST:
            m_pEngine->AddDerivedDevice(address, name, ownerName);
            break;
        case NODE_EVENTS:
            m_pEngine->AddNotificationDevice(address, name, ownerName);
            break;
        case NODE_PING_DEVICE:
            m_pEngine->AddPingDevice(address, config.timeOut, config.retries, config.maxWaitCount, name,
                                     ownerName);
            // Only top-level ping devices get static points; a heartbeat sub-device gets none.
            if (!parent) {
                CreateStaticPoint(folder, config, "$iPingDeviceTimeOut", "Device Time Out", config.timeOut);
                CreateStaticPoint(folder, config, "$iPingDeviceRetries", "Device Retries", config.retries);
                CreateStaticPoint(folder, config, "$iPingDeviceSkipCount", "Device Skip Count",
                                  config.maxWaitCount);
            }
            break;
        case NODE_SNMP_DEVICE:
            m_pEngine->AddDevice(address, config.timeOut, config.retries, config.maxWaitCount,
                                 config.maxPollItems, name, config.snmpVersion, Bstr(config.community));
            folder->Folder().m_strImage = config.image;
            // The minimum poll time shows the scan rate read in Initialize, not the granted
            // interval.
            CreateStaticPoint(folder, config, "$KestrelMinimumPollTime", "Minimum Device Poll Time",
                              m_lScanRate);
            CreateStaticPoint(folder, config, "$KestrelDeviceTimeOut", "Device Time Out", config.timeOut);
            CreateStaticPoint(folder, config, "$KestrelDeviceRetries", "Device Retries", config.retries);
            CreateStaticPoint(folder, config, "$KestrelDeviceSkipCount", "Device Skip Count",
                              config.maxWaitCount);
            CreateStaticPoint(folder, config, "$KestrelDeviceNoItems", "No. Of Items to Poll",
                              config.maxPollItems);
            CreateStatusItem(folder, config);
            break;
        default:
            break;
    }

    LoadTags(device, folder, config, owner);

    struct SubDevice {
        HRESULT (IDevice::*get)(IDevice**);
        LONG kind;
    };
    // Sub-devices load in this fixed order. Network-analyst sub-devices load only when enabled on
    // this device.
    static constexpr SubDevice kSubDevices[] = {
        {&IDevice::get_DeviceDerived, NODE_USER_DEFINED},
        {&IDevice::get_NetworkAnalyst, NODE_NETWORK_ANALYST},
        {&IDevice::get_HeartBeat, NODE_PING_DEVICE},
        {&IDevice::get_Notification, NODE_EVENTS},
    };
    for (const SubDevice& sub : kSubDevices) {
        if (sub.kind == NODE_NETWORK_ANALYST && config.enableNetworkAnalyst == 0)
            continue;
        ComPtr<IDevice> child;
        // A getter that fails or returns no device skips that kind.
        if ((device->*sub.get)(child.ReleaseAndGetAddressOf()) != S_OK || !child)
            continue;
        // A count below 1 means no tags, so no empty folder is made for that kind.
        if (Number(child.Get(), &IDevice::get_Count) < 1)
            continue;
        // config lives in this frame until the recursion returns, so the child may use it as owner
        // throughout its own load.
        LoadDeviceNode(child.Get(), folder, sub.kind, &config);
    }
}

void COPCServerCallback::LoadTags(IDevice* device, CTreeNode* folder, const DeviceConfig& config,
                                  const DeviceConfig* owner) {
    const LONG count = Number(device, &IDevice::get_Count);
    for (LONG i = 1; i <= count; ++i) {
        ComPtr<IQueryItem> source;
        if (device->Item(Index(i), source.ReleaseAndGetAddressOf()) != S_OK || !source)
            continue;
        TagConfig tag(source.Get());
        // Counter64 tags become unsigned 64-bit values when the server setting asks for it; the
        // same rule is applied to trap variables below.
        if (tag.dataType == DT_COUNTER64 && m_bCounter64AsUInt64)
            tag.variantType = VT_UI8;
        bool skipped = false;

        if (tag.dataType == DT_TRAP) {
            // The trap's name is one level, dots and all.
            CTreeNode* trapFolder = m_tree.AddFolder(folder, tag.name, NODE_TRAP, config.address);
            // Passing the trap's object id as enterprise keeps notify-only variables as real
            // items, because CreateTagItem's notify-only path applies only without one. It also
            // adds ".0" to their trap-table keys.
            CSNMPMib* trapItem =
                CreateTagItem(tag, config, owner, tag.name, tag.objectId, trapFolder, &skipped);
            const LONG variables = Number(source.Get(), &IQueryItem::get_Count);
            for (LONG v = 1; v <= variables; ++v) {
                ComPtr<IQueryItem> child;
                if (source->Item(Index(v), child.ReleaseAndGetAddressOf()) != S_OK || !child)
                    continue;
                TagConfig variable(child.Get());
                if (variable.dataType == DT_COUNTER64 && m_bCounter64AsUInt64)
                    variable.variantType = VT_UI8;
                CSNMPMib* item =
                    CreateTagItem(variable, config, owner, variable.name, tag.objectId, trapFolder, &skipped);
                // skipped is set only for a name already present; such a variable gets no history
                // items.
                if (skipped)
                    continue;
                // Variables are linked to the trap by full id, and only when both the trap item
                // and the variable exist.
                if (item && trapItem)
                    trapItem->Links().m_trapVariables.emplace_back(item->FullId());
                CreateHistoryItems(variable, config, variable.name, trapFolder);
            }
            continue;
        }

        std::vector<std::string> parts = SplitName(tag.name);
        CTreeNode* at = folder;
        // Every dotted part except the last is a folder, made as needed. If a part already names
        // an item, the walk stops, since an item holds no children. Example: tag "if.in" where an
        // item "if" already exists is logged and skipped.
        for (std::size_t p = 0; p + 1 < parts.size() && at; ++p) {
            CTreeNode* next = at->Child(parts[p]);
            if (next && next->m_bIsItem)
                at = nullptr;
            else
                at = next ? next : m_tree.AddFolder(at, parts[p], NODE_FOLDER, config.address);
        }
        if (!at) {
            ServerLog(FormatServerString(IDS_POINT_NOT_CONFIGURED, {tag.name}));
            continue;
        }
        // Plain tags get no enterprise; the result is needed only through skipped.
        CreateTagItem(tag, config, owner, parts.back(), std::string(), at, &skipped);
        if (!skipped)
            CreateHistoryItems(tag, config, parts.back(), at);
    }
}

// Every item starts with good quality and the current time, bound to its device's shared settings.
// FinishItem sets the top device later.
std::unique_ptr<CSNMPMib> COPCServerCallback::NewItem(const DeviceConfig& device) const {
    auto item = std::make_unique<CSNMPMib>(*device.shared, NoTopDevice());
    item->SetQuality(OPC_QUALITY_GOOD);
    item->SetTimestamp(TKNow());
    return item;
}

// Runs after AddItem in every create path, and derives the item kind and top-device kind the
// engine calls use.
void COPCServerCallback::FinishItem(CSNMPMib& item) {
    // Items name their top-level device by reference to one copy of its name.
    const std::string top = ResolveDeviceName(std::string(item.FullId()));
    // insert returns the stored copy when the name is already present, so every item of one top
    // device refers to the same string.
    item.SetTopDevice(*m_topDeviceNames.insert(top).first);
    item.m_lItemKind = DeviceKindOf(item.DeviceType());
    // The top kind comes from m_topDeviceTypes, or from -1 when the top device is not known.
    item.m_lTopKind = DeviceKindOf(TopDeviceType(item.TopDevice()));
}

CSNMPMib* COPCServerCallback::CreateTagItem(const TagConfig& tag, const DeviceConfig& device,
                                            const DeviceConfig* owner, const std::string& name,
                                            const std::string& enterprise, CTreeNode* folder, bool* skipped) {
    *skipped = false;
    // The notify-only path applies only to tags outside traps; trap variables carry an enterprise
    // and become items.
    if (tag.accessType == ACC_NOTIFYONLY && enterprise.empty()) {
        // Known to the trap table only: its value arrives with traps, never as an item.
        m_pEngine->AddDerefItem(Bstr(device.address), Bstr(name), Bstr(tag.objectId));
        return nullptr;
    }
    if (folder->Child(name)) {
        // A second tag of the same name at the same place could never be reached.
        ServerLog(FormatServerString(IDS_POINT_NOT_CONFIGURED, {tag.name}));
        *skipped = true;
        return nullptr;
    }
    auto item = NewItem(device);
    // Texts are interned so that the many items sharing an object id or description share one
    // copy.
    item->SetObjectId(m_texts.Intern(tag.objectId));
    item->SetDescription(m_texts.Intern(tag.description));
    item->m_lIndex = tag.index;
    item->m_lSnmpType = tag.snmpType;
    if (!enterprise.empty())
        item->Links().m_strEnterprise = enterprise;
    item->m_lPollRate = tag.pollRate;
    item->m_lItemClass = MIB_TAG_ITEM;
    item->SetAccessRights(AccessRights(tag.accessType));
    const auto vt = static_cast<VARTYPE>(tag.variantType);
    item->SetCanonicalType(vt);
    if (vt == VT_BSTR)
        item->SetValue(Variant(std::string_view()));
    // A derived tag of an owned sub-device gets its equation qualified with the owner's name. The
    // ids it uses become the item's id list, which AddToEngine registers first.
    if (device.isDerived && owner) {
        item->SetObjectId(m_texts.Intern(QualifyEquation(tag.objectId, owner->name)));
        std::vector<std::string> used = UsedIdentifiers(item->ObjectId());
        if (!used.empty())
            item->Links().m_idList = std::move(used);
    }

    CSNMPMib* created = m_tree.AddItem(folder, name, std::move(item))->m_pItem.get();
    FinishItem(*created);

    std::string key = tag.objectId;
    if (tag.index != 0)
        key += "." + std::to_string(tag.index);
    if (!enterprise.empty())
        key += ".0";
    // Every item enters the trap table here, while the engine receives the tag itself only while a
    // client holds it.
    m_pEngine->AddDerefItem(Bstr(device.address), created->m_bstrFullId, Bstr(key));
    return created;
}

void COPCServerCallback::CreateHistoryItems(const TagConfig& tag, const DeviceConfig& device,
                                            const std::string& name, CTreeNode* folder) {
    // No history flags, no history folder.
    if (tag.historyFlags == 0)
        return;
    // The owner id is the tag's full id, built from the folder's id and the tag's last name part.
    const std::string owner = std::string(folder->FullId()) + "." + name;
    CTreeNode* history =
        m_tree.AddFolder(folder, name + std::string(kHistoryFolder), NODE_FOLDER, device.address);
    for (LONG flag : {FLG_PREVALUE, FLG_DTIME, FLG_MOVAVG}) {
        const std::string_view historyName = HistoryName(flag);
        // Only the three flags listed are considered, and a set flag without a history name is
        // skipped.
        if ((tag.historyFlags & flag) == 0 || historyName.empty())
            continue;
        auto item = NewItem(device);
        item->m_lItemClass = MIB_HISTORY_ITEM;
        item->m_lHistoryType = flag;
        item->Links().m_idList = {owner};
        item->SetDescription(m_texts.Intern(HistoryDescription(flag)));
        item->SetAccessRights(OPC_READABLE);
        Variant initial;
        // The previous value starts as 0 converted to the tag's type, the delta time as a 32-bit
        // 0, and the moving average as 0.0 with the tag's window.
        if (flag == FLG_PREVALUE) {
            initial = Variant(std::int32_t{0});
            initial.ChangeType(static_cast<VARTYPE>(tag.variantType), LOCALE_INVARIANT);
        } else if (flag == FLG_DTIME) {
            initial = Variant(std::int32_t{0});
        } else {
            initial = Variant(0.0);
            item->m_lHistoryWindow = tag.movingAverageWindow;
        }
        item->SetValue(initial);
        // The canonical type follows the initial value's type, whatever ChangeType left it as.
        item->SetCanonicalType(initial.vt);
        FinishItem(*m_tree.AddItem(history, std::string(historyName), std::move(item))->m_pItem);
    }
}

void COPCServerCallback::CreateStaticPoint(CTreeNode* folder, const DeviceConfig& device, const char* name,
                                           const char* description, LONG value) {
    auto item = NewItem(device);
    item->m_lItemClass = MIB_STATIC_POINT;
    item->SetDescription(m_texts.Intern(description));
    // Clients change a static point by writing it (only the value they read back changes), and the
    // toolkit refuses writes to an item without write rights before the callback sees them.
    item->SetAccessRights(OPC_READABLE | OPC_WRITEABLE);
    item->SetCanonicalType(VT_I4);
    item->SetValue(Variant(static_cast<std::int32_t>(value)));
    // The static point's value is the configured number at load time, as a 32-bit integer.
    FinishItem(*m_tree.AddItem(folder, name, std::move(item))->m_pItem);
}

// The fixed status tag of every SNMP device, readable only and starting at 0.
void COPCServerCallback::CreateStatusItem(CTreeNode* folder, const DeviceConfig& device) {
    auto item = NewItem(device);
    item->m_lItemClass = MIB_TAG_ITEM;
    item->SetObjectId(m_texts.Intern(".1.3.6.1.2.1.1.2.0"));
    item->SetDescription(m_texts.Intern("Device Status 0-Down, 1-Up"));
    item->m_lSnmpType = 4;
    item->SetAccessRights(OPC_READABLE);
    item->SetCanonicalType(VT_I4);
    item->SetValue(Variant(std::int32_t{0}));
    FinishItem(*m_tree.AddItem(folder, kStatusItemName, std::move(item))->m_pItem);
}

std::vector<std::string> COPCServerCallback::UsedIdentifiers(const std::string& equation) {
    std::vector<std::string> used;
    // The class id is looked up once and cached in the flag and field; each call still creates a
    // fresh equation object.
    if (!m_bDerivedPointKnown) {
        // Looked up once: a configuration may hold a thousand derived tags.
        if (FAILED(CLSIDFromProgID("Equatron.DerivedPoint", &m_clsidDerivedPoint))) {
            ServerLog("COPCServerCallback: Equatron.DerivedPoint is not registered.");
            return used;
        }
        m_bDerivedPointKnown = true;
    }
    ComPtr<IDerivedPoint> point;
    if (FAILED(
            CoCreateInstance(m_clsidDerivedPoint, nullptr, CLSCTX_ALL, IID_IDerivedPoint, point.OutVoid())) ||
        !point) {
        ServerLog("COPCServerCallback: cannot create Equatron.DerivedPoint.");
        return used;
    }
    point->put_Equation(Bstr(equation));
    Bstr id;
    // The first query passes VARIANT_TRUE and later ones VARIANT_FALSE, and the walk ends at the
    // first result other than S_OK. A failure before this point logs and returns no ids.
    for (HRESULT hr = point->get_ItemsUsed(VARIANT_TRUE, &id); hr == S_OK;
         hr = point->get_ItemsUsed(VARIANT_FALSE, &id))
        used.push_back(id.Str());
    return used;
}

}  // namespace orvalis::server
