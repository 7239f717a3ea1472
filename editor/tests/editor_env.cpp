/*
 * Sets up an isolated test environment and writes device configurations through the store. The
 * constructor puts a data folder inside the temporary hives, creates a private runtime folder and
 * exports it through two environment variables, stores the data path in the registry, and
 * registers two component libraries. It throws if either library fails to register. Write creates
 * a store object, loads what the folder already holds, adds each device with its tags and its
 * derived tags, then saves everything in one call. ManyTags only builds a spec; pass its result to
 * Write to store it.
 */
#include "editor_env.h"

#include <cstdio>
#include <stdexcept>

#include "platform/com/activation.h"
#include "platform/registry/registry.h"

namespace orvalis::editor::test {

namespace {

// Sets the tag's fields, then creates each child (the trap variables) and fills it recursively; a
// child that is not created is passed over.
void Fill(IQueryItem* item, const TagSpec& tag) {
    item->put_DataType(tag.dataType);
    item->put_ObjectId(Bstr(tag.objectId));
    item->put_Description(Bstr(tag.description));
    for (const TagSpec& child : tag.children) {
        ComPtr<IQueryItem> variable;
        item->NewItem(Bstr(child.name), variable.ReleaseAndGetAddressOf());
        if (variable)
            Fill(variable.Get(), child);
    }
}

// Unlike a child in Fill, a top-level tag that is not created stops the whole Write with an
// exception.
void AddTags(IDevice* device, const std::vector<TagSpec>& tags) {
    for (const TagSpec& tag : tags) {
        ComPtr<IQueryItem> item;
        device->NewItem(Bstr(tag.name), item.ReleaseAndGetAddressOf());
        if (!item)
            throw std::runtime_error("tag not created: " + tag.name);
        Fill(item.Get(), tag);
    }
}

}  // namespace

EditorEnv::EditorEnv() {
    m_data = m_hives.Dir() / "data";
    std::filesystem::create_directories(m_data);
    const auto runtime = m_hives.Dir() / "runtime";
    std::filesystem::create_directories(runtime);
    // The runtime folder is made owner-only, as a runtime folder is expected to be.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    ::setenv("ORVALIS_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    if (auto key = orvalis::registry::Key::Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quillon\\Orvalis\\3.1"))
        key->SetString("Datapath", m_data.string() + "/");
    if (RegisterLibrary(STOCKROLL_LIBRARY_PATH) != S_OK || RegisterLibrary(EQUATRON_LIBRARY_PATH) != S_OK)
        throw std::runtime_error("components not registered");
}

EditorEnv::~EditorEnv() = default;

void EditorEnv::Write(const std::vector<DeviceSpec>& devices) const {
    ComPtr<IDeviceFiles> files;
    if (CoCreateInstance(CLSID_DeviceFiles, IID_IDeviceFiles, &files) != S_OK)
        throw std::runtime_error("no store");
    // Files already in the folder are loaded before new devices are added.
    files->LoadFiles();
    for (const DeviceSpec& spec : devices) {
        ComPtr<IDevice> device;
        files->NewDevice(Bstr(spec.name), spec.type, device.ReleaseAndGetAddressOf());
        if (!device)
            throw std::runtime_error("device not created: " + spec.name);
        // Every device written gets the same address and community; tests vary only names, types
        // and tags.
        device->put_IPAddress(Bstr("127.0.0.141"));
        device->put_Community(Bstr("public"));
        AddTags(device.Get(), spec.tags);
        if (!spec.derived.empty()) {
            ComPtr<IDevice> derived;
            // Derived tags go to the device's UserDefined sub-device, not the device itself.
            device->get_DeviceDerived(derived.ReleaseAndGetAddressOf());
            AddTags(derived.Get(), spec.derived);
        }
    }
    // One SaveAll at the end writes all the devices; a throw above skips it.
    files->SaveAll();
}

// Example: ("Sw", 3) gives tag0001 to tag0003, with OIDs ending .1 to .3 and descriptions "In
// octets 1" to "In octets 3". %04d pads to four digits and only widens past 9999, so names stay
// distinct.
DeviceSpec EditorEnv::ManyTags(const std::string& name, int count, const std::string& prefix) {
    DeviceSpec d{name, DEV_STANDARD, {}, {}};
    d.tags.reserve(static_cast<std::size_t>(count));
    for (int i = 1; i <= count; ++i) {
        char tag[64];
        std::snprintf(tag, sizeof tag, "%s%04d", prefix.c_str(), i);
        d.tags.push_back({tag,
                          ".1.3.6.1.2.1.2.2.1.10." + std::to_string(i),
                          DT_COUNTER32,
                          "In octets " + std::to_string(i),
                          {}});
    }
    return d;
}

}  // namespace orvalis::editor::test
