/*
 * Implements the editor document. Open creates the configuration store from its ProgID, loads the
 * device files, records the files and reports that gave no device, and then optionally connects to
 * the server. Device deletes and renames are only recorded in m_pendingDeletes and m_renamedTo.
 * StoreNameOf and ShownNameOf translate between shown and store names, and every lookup by shown
 * name goes through DeviceByName, so the tree and containers already reflect those pending
 * changes. Save applies deletes, then renames, then SaveAll. Tag deletes are checked against a
 * DependencyCheck built from the same pending state.
 */
#include "editor/kiteform_doc.h"

#include <cstdio>
#include <filesystem>
#include <unordered_set>

#include "editor/dependency_check.h"
#include "editor/kiteform_resources.h"
#include "editor/store_access.h"
#include "platform/com/activation.h"
#include "platform/sink/message_sink.h"

namespace orvalis::editor {

namespace {

// Open resolves this ProgID to a CLSID. If that fails, m_store stays null and every store-based
// method returns its empty or error result.
constexpr const char* kStoreProgId = "Stockroll.DeviceFiles";

// Only the first "%s" is replaced, and a pattern without one comes back unchanged. For example,
// "Loading Device: %s" with "Pump" gives "Loading Device: Pump".
std::string Format(std::string_view pattern, std::string_view value) {
    std::string out(pattern);
    if (auto at = out.find("%s"); at != std::string::npos)
        out.replace(at, 2, value);
    return out;
}

// A device name the store can also use as its file's name.
bool PlainFileName(std::string_view name) {
    // Rejects an empty name, "." and "..", and any name containing '/' or a NUL character.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace

// The number is zero-padded to at least three digits after an underscore. ("Events", 7) gives
// "Events_007" and ("Events", 1234) gives "Events_1234".
std::string EventTagName(std::string_view eventsName, int number) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "_%03d", number);
    return std::string(eventsName) + digits;
}

CKiteformDoc::CKiteformDoc() = default;
CKiteformDoc::~CKiteformDoc() = default;

void CKiteformDoc::Open(const DocumentOptions& options) {
    CLSID clsid;
    // The HRESULT of CoCreateInstance is not kept; whether m_store was filled decides everything
    // that follows.
    if (CLSIDFromProgID(kStoreProgId, &clsid) == S_OK)
        CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDeviceFiles, m_store.OutVoid());
    if (m_store) {
        std::vector<std::string> reports;
        {
            // The capture's scope covers only LoadFiles, so `reports` holds just the texts
            // gathered while the files loaded.
            orvalis::sink::Capture capture;
            m_store->LoadFiles();
            reports = capture.Texts();
        }
        // What did not load: device files in the data folder that gave no device.
        const std::string dir = DataPath();
        std::error_code ec;
        std::vector<std::string> files;
        // Passing the error_code makes an unreadable or missing folder, including an empty
        // DataPath, yield no entries instead of throwing.
        for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
            const std::string name = entry.path().filename().string();
            // The size test excludes a file named just ".spi". Only regular files ending in ".spi"
            // are counted.
            if (entry.is_regular_file(ec) && name.size() > 4 && name.ends_with(".spi"))
                files.push_back(name);
        }
        const LONG loaded = GetLong(m_store.Get(), &IDeviceFiles::get_Count);
        // The per-file search runs only when there are more .spi files than loaded devices, or the
        // load reported something. For example, 5 files, 5 devices and no reports skip it
        // entirely. Otherwise each unmatched file is recorded first, followed by every report.
        if (static_cast<LONG>(files.size()) > loaded || !reports.empty()) {
            for (const std::string& file : files) {
                ComPtr<IDevice> device =
                    ItemNamed<IDeviceFiles, IDevice>(m_store.Get(), file.substr(0, file.size() - 4));
                if (!device)
                    m_skipped.push_back(file);
            }
            for (std::string& report : reports)
                m_skipped.push_back(std::move(report));
        }
        m_helpFile = GetText(m_store.Get(), &IDeviceFiles::get_HelpFile);
    }
    if (options.connectServer) {
        orvalis::server::ServerInterfaceDescription();
        const HRESULT hr = CoCreateInstance(CLSID_KestrelServerInterface, nullptr, CLSCTX_LOCAL_SERVER,
                                            IID_IServerInterface, m_server.OutVoid());
        // A success code that still leaves a null pointer counts as failure too. The message keeps
        // the HRESULT in hex, and the reset makes ServerInterface() return null.
        if (FAILED(hr) || !m_server) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "CKiteformDoc::<ctor>:  m_KestrelServerInterface.CoCreateInstance failed!  hr=0x%x",
                          static_cast<unsigned>(hr));
            m_serverMessage = text;
            m_server.Reset();
        }
    }
}

// Empty when no store was created.
std::string CKiteformDoc::DataPath() const {
    return m_store ? GetText(m_store.Get(), &IDeviceFiles::get_DataPath) : std::string();
}

std::string CKiteformDoc::Title() const {
    return std::string(Text(IDS_PRODUCT_NAME)) + " ";
}

// ---- Names: pending renames and deletes -------------------------------------------------------

std::string CKiteformDoc::StoreNameOf(std::string_view shownName) const {
    // Reverse lookup first: a shown name that is a rename target maps back to its store name. With
    // {"A" -> "B"} pending, "B" gives "A", "A" gives "" (renamed away), and "C" gives "C". A
    // pending delete also gives "".
    for (const auto& [storeName, shown] : m_renamedTo)
        if (shown == shownName)
            return storeName;
    const std::string name(shownName);
    if (m_renamedTo.count(name) || m_pendingDeletes.count(name))
        return {};
    return name;
}

std::string CKiteformDoc::ShownNameOf(const std::string& storeName) const {
    auto it = m_renamedTo.find(storeName);
    return it == m_renamedTo.end() ? storeName : it->second;
}

// Any shown name that is hidden by a pending rename or delete yields null here, just as a missing
// store does.
ComPtr<IDevice> CKiteformDoc::DeviceByName(std::string_view name) const {
    if (!m_store)
        return {};
    const std::string storeName = StoreNameOf(name);
    if (storeName.empty())
        return {};
    return ItemNamed<IDeviceFiles, IDevice>(m_store.Get(), storeName);
}

// ---- Tree --------------------------------------------------------------------------------------

std::vector<TreeNode> CKiteformDoc::BuildTree(const std::function<void(const std::string&)>& progress) const {
    std::vector<TreeNode> nodes;
    // The root is always node 0 with parent -1, even without a store. Device nodes give 0 as their
    // parent.
    nodes.push_back({std::string(Text(IDS_ROOT)), NODE_ROOT, IMAGE_ROOT, -1});
    if (!m_store)
        return nodes;
    const LONG count = GetLong(m_store.Get(), &IDeviceFiles::get_Count);
    // Room for each device plus up to four sub-devices is reserved, plus one for the root.
    nodes.reserve(static_cast<std::size_t>(count) * 4 + 1);
    // Store items are numbered from 1.
    for (LONG i = 1; i <= count; ++i) {
        ComPtr<IDevice> device = ItemAt<IDeviceFiles, IDevice>(m_store.Get(), i);
        if (!device)
            continue;
        const std::string storeName = GetText(device.Get(), &IDevice::get_Name);
        // Devices pending deletion are left out of the tree, and renamed ones appear under their
        // shown name.
        if (m_pendingDeletes.count(storeName))
            continue;
        const std::string name = ShownNameOf(storeName);
        if (progress)
            progress(Format(Text(IDS_LOADING_DEVICE), name));
        AppendDeviceNodes(nodes, device.Get(), name);
    }
    return nodes;
}

void CKiteformDoc::AppendDeviceNodes(std::vector<TreeNode>& nodes, IDevice* device,
                                     const std::string& name) const {
    // Heartbeat and notification devices get their own node kinds. Every other type becomes
    // NODE_DEVICE.
    const LONG type = GetLong(device, &IDevice::get_Type);
    TreeNode node{name, NODE_DEVICE, IMAGE_DEVICE, 0};
    if (type == DEV_HEARTBEAT)
        node = {name, NODE_HEARTBEAT, IMAGE_HEARTBEAT_DEVICE, 0};
    else if (type == DEV_NOTIFICATION)
        node = {name, NODE_EVENTS, IMAGE_DEVICE, 0};
    // The index is taken before the push, so sub-device nodes point at this device's node.
    const int parent = static_cast<int>(nodes.size());
    nodes.push_back(std::move(node));
    // The network analyst node appears only when it holds at least one item. The other three
    // appear whenever the sub-device exists, in the order analyst, derived, heartbeat, events.
    if (auto sub = SubDevice(device, &IDevice::get_NetworkAnalyst);
        sub && GetLong(sub.Get(), &IDevice::get_Count) > 0)
        nodes.push_back(
            {GetText(sub.Get(), &IDevice::get_Name), NODE_NETWORK_ANALYST, IMAGE_NETWORK_ANALYST, parent});
    if (auto sub = SubDevice(device, &IDevice::get_DeviceDerived))
        nodes.push_back({GetText(sub.Get(), &IDevice::get_Name), NODE_DERIVED, IMAGE_DERIVED, parent});
    if (auto sub = SubDevice(device, &IDevice::get_HeartBeat))
        nodes.push_back(
            {GetText(sub.Get(), &IDevice::get_Name), NODE_HEARTBEAT, IMAGE_HEARTBEAT_CHILD, parent});
    if (auto sub = SubDevice(device, &IDevice::get_Notification))
        nodes.push_back({GetText(sub.Get(), &IDevice::get_Name), NODE_EVENTS, IMAGE_EVENTS, parent});
}

CDevicePtr CKiteformDoc::ContainerFor(const NodeRef& node) const {
    if (node.IsRoot())
        return {};
    // Looks up the parent by its shown name and names the container "<parent>.<sub>". For example,
    // "Pump" with a derived sub-device "Derived" gives "Pump.Derived".
    auto child = [&](HRESULT (IDevice::*get)(IDevice**)) -> CDevicePtr {
        ComPtr<IDevice> parent = DeviceByName(node.parentText);
        ComPtr<IDevice> sub = SubDevice(parent.Get(), get);
        if (!sub)
            return {};
        return CDevicePtr(sub, node.parentText + "." + GetText(sub.Get(), &IDevice::get_Name));
    };
    switch (node.kind) {
        case NODE_NETWORK_ANALYST:
            return child(&IDevice::get_NetworkAnalyst);
        case NODE_DERIVED:
            return child(&IDevice::get_DeviceDerived);
        case NODE_HEARTBEAT:
            if (!node.parentIsRoot)
                return child(&IDevice::get_HeartBeat);
            break;
        case NODE_EVENTS:
            // A top-level events device shows its own tags.
            if (!node.parentIsRoot)
                return child(&IDevice::get_Notification);
            break;
        default:
            break;
    }
    // Device nodes, top-level heartbeat and events nodes, and unknown kinds all resolve to the
    // top-level device named by the node's own text.
    ComPtr<IDevice> device = DeviceByName(node.text);
    return device ? CDevicePtr(device, node.text) : CDevicePtr();
}

CDevicePtr CKiteformDoc::TrapContainer(const CDevicePtr& container, std::string_view name) const {
    ComPtr<IQueryItem> tag = container.ItemByName(name);
    // Only a tag whose data type is DT_TRAP becomes a container. A missing tag or any other type
    // gives a null container.
    if (!tag || GetLong(tag.Get(), &IQueryItem::get_DataType) != DT_TRAP)
        return {};
    return CDevicePtr(tag, container.TagIdentifier(name));
}

std::string CKiteformDoc::IdleText() const {
    std::string status = m_filter.StatusText();
    return status.empty() ? std::string(Text(IDS_IDLE)) : status;
}

// ---- Save --------------------------------------------------------------------------------------

std::vector<std::string> CKiteformDoc::Save() {
    // Returning a message rather than an empty list leaves the modified flag set.
    if (!m_store)
        return {std::string(Text(IDS_NO_STORE))};
    std::vector<std::string> problems;
    {
        orvalis::sink::Capture capture;
        // Deletes run before renames, so a store name given up by a delete is no longer held when
        // a rename takes it. Failed entries stay pending for the next Save, while successful ones
        // are erased.
        for (auto it = m_pendingDeletes.begin(); it != m_pendingDeletes.end();) {
            Bstr name(*it);
            if (FAILED(m_store->Delete(name))) {
                problems.push_back("Device " + *it + " could not be deleted.");
                ++it;
            } else {
                it = m_pendingDeletes.erase(it);
            }
        }
        for (auto it = m_renamedTo.begin(); it != m_renamedTo.end();) {
            Bstr from(it->first), to(it->second);
            // Any result other than S_OK counts as a failure here.
            if (m_store->Rename(from, to) != S_OK) {
                problems.push_back(Format(Text(IDS_DEVICE_NOT_RENAMED), it->first));
                ++it;
            } else {
                it = m_renamedTo.erase(it);
            }
        }
        // SaveAll runs even after failed deletes or renames. Its failing HRESULT is reported only
        // when neither the loop nor the capture produced a message.
        const HRESULT hr = m_store->SaveAll();
        for (std::string& text : capture.Texts())
            problems.push_back(std::move(text));
        if (FAILED(hr) && problems.empty())
            problems.push_back(StoreError("SaveAll", hr).what());
    }
    // The flag is cleared only when nothing at all was reported.
    if (problems.empty())
        m_modified = false;
    return problems;
}

// ---- Tags --------------------------------------------------------------------------------------

TagResult CKiteformDoc::NewTag(const CDevicePtr& container, const TagFields& fields) {
    TagResult result;
    if (!container) {
        result.error = Text(IDS_SELECT_DEVICE);
        return result;
    }
    result.tag = container.NewItem(fields.name);
    if (!result.tag) {
        result.error = Format(Text(IDS_ITEM_NOT_CREATED), fields.name);
        return result;
    }
    TagFields f = fields;
    // A new variable inside a trap tag takes the trap's offset, whatever offset the fields
    // carried.
    if (container.IsTrapTag())
        f.offset = GetLong(container.TrapTag(), &IQueryItem::get_OffSetFromBase);
    WriteTag(result.tag.Get(), f);
    // Set only after the tag was created; both error returns leave the flag unchanged.
    m_modified = true;
    return result;
}

void CKiteformDoc::UpdateTag(const CDevicePtr& container, const std::string& oldName,
                             const TagFields& fields) {
    ComPtr<IQueryItem> tag = container.ItemByName(oldName);
    // An old name the container no longer has makes the whole update a silent no-op.
    if (!tag)
        return;
    WriteTag(tag.Get(), fields);
    // The fields are written through the pointer found by the old name, before the rename.
    if (fields.name != oldName)
        container.Rename(oldName, fields.name);
    // Every variable of a trap tag (items 1..count) gets the new offset, keeping them aligned with
    // their trap.
    if (fields.dataType == DT_TRAP) {
        const LONG count = GetLong(tag.Get(), &IQueryItem::get_Count);
        for (LONG i = 1; i <= count; ++i)
            if (auto sub = ItemAt<IQueryItem, IQueryItem>(tag.Get(), i))
                PutLong(sub.Get(), &IQueryItem::put_OffSetFromBase, fields.offset);
    }
    m_modified = true;
}

TagResult CKiteformDoc::DuplicateTag(const CDevicePtr& container, IQueryItem* model,
                                     const TagFields& fields) {
    TagResult result = NewTag(container, fields);
    // NewTag's error passes through unchanged, and sub-items are copied only when the copy exists
    // and a model was given.
    if (result.tag && model)
        CopySubItems(model, result.tag.Get());
    return result;
}

TagDeletePlan CKiteformDoc::PlanTagDelete(const CDevicePtr& container,
                                          const std::vector<std::string>& names) const {
    TagDeletePlan plan;
    if (!container)
        return plan;
    // The check is built from the pending deletes and renames. Nothing is deleted here, and a null
    // container gives an empty plan.
    const DependencyCheck check(m_store.Get(), m_pendingDeletes, m_renamedTo);
    for (const std::string& name : names) {
        std::vector<std::string> users = check.UsersOf(container.TagIdentifier(name));
        if (users.empty())
            plan.deletable.push_back(name);
        else
            plan.blocked.push_back({name, std::move(users)});
    }
    return plan;
}

DeleteTagsResult CKiteformDoc::DeleteTags(const CDevicePtr& container,
                                          const std::vector<std::string>& names) {
    DeleteTagsResult result;
    if (!container || names.empty())
        return result;
    // One check, built before any delete, judges every name. removed holds indexes into `names`:
    // for {"a","b","c"} with "b" in use, removed is {0,2} and blocked is {"b"}.
    const DependencyCheck check(m_store.Get(), m_pendingDeletes, m_renamedTo);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (check.IsUsed(container.TagIdentifier(names[i]))) {
            result.blocked.push_back(names[i]);
            continue;
        }
        container.Delete(names[i]);
        result.removed.push_back(i);
    }
    if (!result.removed.empty())
        m_modified = true;
    return result;
}

bool CKiteformDoc::IsUsedByDerivedTag(std::string_view identifier) const {
    // A fresh DependencyCheck is built on every call.
    return DependencyCheck(m_store.Get(), m_pendingDeletes, m_renamedTo).IsUsed(identifier);
}

// ---- Devices -----------------------------------------------------------------------------------

bool CKiteformDoc::DeviceEditable(std::string_view name) const {
    ComPtr<IDevice> device = DeviceByName(name);
    // An unknown name gives false, as do derived devices and notification devices.
    return device && GetLong(device.Get(), &IDevice::get_IsDerived) == 0 &&
           GetLong(device.Get(), &IDevice::get_Type) != DEV_NOTIFICATION;
}

DeleteDeviceResult CKiteformDoc::DeleteDevice(std::string_view name, bool checkDependencies) {
    ComPtr<IDevice> device = DeviceByName(name);
    if (!device)
        return DeleteDeviceResult::NotFound;
    // The store name comes from the device itself, so a renamed device is recorded under its store
    // name.
    const std::string storeName = GetText(device.Get(), &IDevice::get_Name);
    if (checkDependencies) {
        // The check is built with this device already counted among the pending deletes.
        std::set<std::string> leaving = m_pendingDeletes;
        leaving.insert(storeName);
        DependencyCheck check(m_store.Get(), leaving, m_renamedTo);
        auto used = [&](IDevice* container, const std::string& prefix) {
            const LONG count = GetLong(container, &IDevice::get_Count);
            for (LONG i = 1; i <= count; ++i) {
                ComPtr<IQueryItem> tag = ItemAt<IDevice, IQueryItem>(container, i);
                if (tag && check.IsUsed(prefix + "." + GetText(tag.Get(), &IQueryItem::get_Name)))
                    return true;
            }
            return false;
        };
        // Tags are checked under the shown name, then each sub-device's tags under
        // "<shown>.<sub>", such as "Pump.Derived.Flow". The first tag in use returns UsedByDerived
        // with nothing changed.
        const std::string shown(name);
        if (used(device.Get(), shown))
            return DeleteDeviceResult::UsedByDerived;
        for (auto get : {&IDevice::get_DeviceDerived, &IDevice::get_NetworkAnalyst, &IDevice::get_HeartBeat,
                         &IDevice::get_Notification}) {
            if (ComPtr<IDevice> sub = SubDevice(device.Get(), get))
                if (used(sub.Get(), shown + "." + GetText(sub.Get(), &IDevice::get_Name)))
                    return DeleteDeviceResult::UsedByDerived;
        }
    }
    // Any pending rename of the device is dropped along with it.
    m_pendingDeletes.insert(storeName);
    m_renamedTo.erase(storeName);
    // The "." suffix clears a current container of "Pump" or "Pump.Derived" but not one of
    // "Pump2".
    if (m_current &&
        (m_current.Identifier() == name || m_current.Identifier().starts_with(std::string(name) + ".")))
        m_current = {};
    m_modified = true;
    return DeleteDeviceResult::Deleted;
}

bool CKiteformDoc::RenameDevice(std::string_view oldName, std::string_view newName) {
    // DeviceByName(newName) finds only visible devices, so a name freed by a pending delete or
    // rename counts as available.
    if (newName.empty() || newName == oldName || !PlainFileName(newName) || DeviceByName(newName))
        return false;
    ComPtr<IDevice> device = DeviceByName(oldName);
    if (!device)
        return false;
    const std::string storeName = StoreNameOf(oldName);
    // A name still held in the store by a pending delete is taken back by the rename at Save.
    if (storeName == newName)
        m_renamedTo.erase(storeName);
    else
        m_renamedTo[storeName] = std::string(newName);
    // Only a current container that is this device itself takes the new name.
    if (m_current && m_current.Device() == device.Get())
        m_current = CDevicePtr(device, std::string(newName));
    m_modified = true;
    return true;
}

int CKiteformDoc::CopyDeviceTags(IDevice* source, IDevice* target) {
    const LONG count = GetLong(source, &IDevice::get_Count);
    int copied = 0;
    for (LONG i = 1; i <= count; ++i) {
        ComPtr<IQueryItem> model = ItemAt<IDevice, IQueryItem>(source, i);
        if (!model)
            continue;
        TagFields f = ReadTag(model.Get());
        Bstr name(f.name);
        ComPtr<IQueryItem> copy;
        // Tags the target refuses are skipped, so the result counts only copies that were made.
        Check(target->NewItem(name, copy.ReleaseAndGetAddressOf()), "NewItem");
        if (!copy)
            continue;
        WriteTag(copy.Get(), f);
        CopySubItems(model.Get(), copy.Get());
        ++copied;
    }
    if (copied)
        m_modified = true;
    return copied;
}

// ---- Events ------------------------------------------------------------------------------------

int CKiteformDoc::PrepareEvents(IDevice* events) {
    const LONG before = GetLong(events, &IDevice::get_Count);
    // An existing "Count" tag is one of the device's items, so the event count is one less. With 4
    // items including "Count", the result is 3.
    if (ComPtr<IQueryItem> count = ItemNamed<IDevice, IQueryItem>(events, "Count"))
        return static_cast<int>(before - 1);
    ComPtr<IQueryItem> count;
    Bstr name("Count");
    Check(events->NewItem(name, count.ReleaseAndGetAddressOf()), "NewItem");
    if (count) {
        PutText(count.Get(), &IQueryItem::put_Description, Text(IDS_EVENTS_COUNT_DESCRIPTION));
        PutLong(count.Get(), &IQueryItem::put_AccessType, ACC_READWRITE);
        PutText(count.Get(), &IQueryItem::put_ObjectId, "-0");
        m_modified = true;
    }
    // A newly created "Count" is not in `before`, so 3 event tags and no "Count" give 3 here, and
    // 3 again on the next call.
    return static_cast<int>(before);
}

void CKiteformDoc::SetEventCount(IDevice* events, int current, int wanted) {
    // Negative or unchanged counts do nothing.
    if (wanted == current || wanted < 0)
        return;
    const std::string base = GetText(events, &IDevice::get_Name);
    // Removal runs from the highest number down. Going from 2 to 4 instead creates "_003" and
    // "_004", each with its own name as ObjectId.
    for (int k = current; k > wanted; --k) {
        Bstr name(EventTagName(base, k));
        Check(events->Delete(name), "Delete");
    }
    for (int k = current + 1; k <= wanted; ++k) {
        const std::string name = EventTagName(base, k);
        Bstr text(name);
        ComPtr<IQueryItem> tag;
        Check(events->NewItem(text, tag.ReleaseAndGetAddressOf()), "NewItem");
        if (!tag)
            continue;
        PutText(tag.Get(), &IQueryItem::put_Description, Text(IDS_EVENT_DESCRIPTION));
        PutLong(tag.Get(), &IQueryItem::put_AccessType, ACC_READONLY);
        PutText(tag.Get(), &IQueryItem::put_ObjectId, name);
    }
    // Set even when some creations failed.
    m_modified = true;
}

}  // namespace orvalis::editor
