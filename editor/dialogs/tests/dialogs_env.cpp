/*
 * Gives each dialogs test its own registry hives and folders: the constructor makes a data and a
 * template folder under the hives' folder, writes their paths as suite values and registers two
 * libraries, all before NewStore can work. NewStore creates the store by its ProgID and loads its
 * saved files. The free helpers wrap store and device calls and return smart pointers.
 */
#include "editor/dialogs/tests/dialogs_env.h"

#include "platform/com/activation.h"
#include "platform/registry/registry.h"

namespace orvalis::editor::dialogs::test {

namespace {
constexpr const char* kSuiteKey = "SOFTWARE\\Quillon\\Orvalis\\3.1";
}

DialogsEnv::DialogsEnv() {
    m_data = m_hives.Dir() / "data";
    m_templates = m_hives.Dir() / "templates";
    // The folders exist before their paths go into the registry and before any store is made over
    // them.
    std::filesystem::create_directories(m_data);
    std::filesystem::create_directories(m_templates);
    SetSuiteValue("Datapath", m_data.string());
    SetSuiteValue("TemplateLocation", m_templates.string());
    // EXPECT, not ASSERT: a failed registration marks the test failed, but the environment is
    // still built.
    EXPECT_EQ(RegisterLibrary(STOCKROLL_LIBRARY_PATH), S_OK);
    EXPECT_EQ(RegisterLibrary(EQUATRON_LIBRARY_PATH), S_OK);
}

DialogsEnv::~DialogsEnv() = default;

void DialogsEnv::SetSuiteValue(const char* name, const std::string& value) {
    auto key = orvalis::registry::Key::Create(HKEY_LOCAL_MACHINE, kSuiteKey);
    // A fatal failure here returns only from this helper, and the caller goes on.
    ASSERT_TRUE(key);
    key->SetString(name, value);
}

ComPtr<IDeviceFiles> DialogsEnv::NewStore() const {
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID("Stockroll.DeviceFiles", &clsid), S_OK);
    ComPtr<IDeviceFiles> files;
    EXPECT_EQ(CoCreateInstance(clsid, IID_IDeviceFiles, &files), S_OK);
    // Skipped when creation failed, so the caller gets an empty pointer to test.
    if (files)
        files->LoadFiles();
    return files;
}

ComPtr<IDevice> Device(IDeviceFiles* store, const std::string& name) {
    ComPtr<IDevice> d;
    // The look-up's result code is ignored, so callers test the returned pointer instead.
    store->ItemByName(Bstr(name), d.ReleaseAndGetAddressOf());
    return d;
}

ComPtr<IDevice> NewDevice(IDeviceFiles* store, const std::string& name, LONG type) {
    ComPtr<IDevice> d;
    EXPECT_EQ(store->NewDevice(Bstr(name), type, d.ReleaseAndGetAddressOf()), S_OK) << name;
    return d;
}

ComPtr<IQueryItem> NewTag(IDevice* device, const std::string& name, const std::string& objectId,
                          LONG historyFlags) {
    ComPtr<IQueryItem> t;
    EXPECT_EQ(device->NewItem(Bstr(name), t.ReleaseAndGetAddressOf()), S_OK) << name;
    if (t) {
        t->put_ObjectId(Bstr(objectId));
        t->put_HistoryFlags(historyFlags);
    }
    return t;
}

ComPtr<IQueryItem> Tag(IDevice* device, const std::string& name) {
    ComPtr<IQueryItem> t;
    device->ItemByName(Bstr(name), t.ReleaseAndGetAddressOf());
    return t;
}

ComPtr<IDevice> Sub(IDevice* device, HRESULT (IDevice::*getter)(IDevice**)) {
    ComPtr<IDevice> d;
    (device->*getter)(d.ReleaseAndGetAddressOf());
    return d;
}

}  // namespace orvalis::editor::dialogs::test
