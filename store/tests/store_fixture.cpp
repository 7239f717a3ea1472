/*
 * Builds a fresh sandbox for each test and provides helpers for the store's out-parameter calls
 * and for hand-built device files. SetUp makes a unique temporary root, points the machine, user
 * and classes hive variables at folders inside it, and records the root's data folder as Datapath
 * in the settings key. TearDown deletes the whole root. The free helpers report call failures
 * through EXPECT, not ASSERT, so a test keeps running. FileBuilder appends zero-padded text fields
 * and four-byte little-endian integers in the order the layout functions call them.
 */
#include "store/tests/store_fixture.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "platform/registry/registry.h"
#include "store/settings.h"

namespace fs = std::filesystem;

namespace stockroll::test {

// mkdtemp rewrites the XXXXXX part of the buffer in place, so tmpl holds the unique folder name
// only after it succeeds.
void StoreTest::SetUp() {
    std::string tmpl = (fs::temp_directory_path() / "stockroll-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    fs::create_directories(root_ / "data");
    ::setenv("ORVALIS_MACHINE_HIVE", (root_ / "machine").c_str(), 1);
    ::setenv("ORVALIS_USER_HIVE", (root_ / "user").c_str(), 1);
    ::setenv("ORVALIS_CLASSES_HIVE", (root_ / "classes").c_str(), 1);
    // The Datapath written here has no trailing slash. The settings test still expects
    // get_DataPath to equal DataDir(), which ends in "/".
    auto key = orvalis::registry::Key::Create(HKEY_LOCAL_MACHINE, SettingsKeyPath());
    ASSERT_TRUE(key);
    key->SetString("Datapath", (root_ / "data").string());
}

void StoreTest::TearDown() {
    fs::remove_all(root_);
}

// Each call builds a new collection, and a collection reads the registry when it is created.
// Registry changes a test makes before this call are therefore seen, and later ones are not.
ComPtr<CDeviceFiles> StoreTest::Files() {
    return MakeCom<CDeviceFiles>();
}

// A missing file gives an empty string, because streaming a failed stream's buffer inserts
// nothing.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// On failure the result is null and the failure is recorded, so callers that go on to use it fail
// visibly instead of the test stopping.
ComPtr<IDevice> NewDevice(IDeviceFiles* files, const std::string& name, LONG type) {
    ComPtr<IDevice> dev;
    EXPECT_EQ(files->NewDevice(Bstr(name), type, dev.ReleaseAndGetAddressOf()), S_OK) << name;
    return dev;
}

// put_ObjectId runs even for an empty oid, so the tag goes through the same normalisation as a
// typed value.
ComPtr<IQueryItem> NewTag(IDevice* device, const std::string& name, const std::string& oid) {
    ComPtr<IQueryItem> tag;
    EXPECT_EQ(device->NewItem(Bstr(name), tag.ReleaseAndGetAddressOf()), S_OK) << name;
    if (tag)
        tag->put_ObjectId(Bstr(oid));
    return tag;
}

ComPtr<IDevice> DeviceByName(IDeviceFiles* files, const std::string& name) {
    ComPtr<IDevice> dev;
    files->ItemByName(Bstr(name), dev.ReleaseAndGetAddressOf());
    return dev;
}

ComPtr<IQueryItem> TagByName(IDevice* device, const std::string& name) {
    ComPtr<IQueryItem> tag;
    device->ItemByName(Bstr(name), tag.ReleaseAndGetAddressOf());
    return tag;
}

// Walks positions 1 through Count, so names come out in the collection's own order, which the
// tests show is sorted by name.
std::vector<std::string> DeviceNames(IDeviceFiles* files) {
    std::vector<std::string> names;
    LONG n = Number(files, &IDeviceFiles::get_Count);
    for (LONG i = 1; i <= n; ++i) {
        ComPtr<IDevice> dev;
        EXPECT_EQ(files->Item(Variant(static_cast<std::int32_t>(i)), dev.ReleaseAndGetAddressOf()), S_OK);
        names.push_back(Text(dev.Get(), &IDevice::get_Name));
    }
    return names;
}

std::vector<std::string> TagNames(IDevice* device) {
    std::vector<std::string> names;
    LONG n = Number(device, &IDevice::get_Count);
    for (LONG i = 1; i <= n; ++i) {
        ComPtr<IQueryItem> tag;
        EXPECT_EQ(device->Item(Variant(static_cast<std::int32_t>(i)), tag.ReleaseAndGetAddressOf()), S_OK);
        names.push_back(Text(tag.Get(), &IQueryItem::get_Name));
    }
    return names;
}

// Truncates to width, then pads with zero bytes. For example, "ZQ" at width 3 becomes Z, Q, 0, and
// 300 characters at width 256 keep the first 256.
void FileBuilder::Text(const std::string& s, std::size_t width) {
    std::string field = s.substr(0, width);
    field.resize(width, '\0');
    bytes_ += field;
}

// Writes the low byte first. For example, 0x01020304 becomes 04 03 02 01.
void FileBuilder::Int(std::int32_t v) {
    auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        bytes_ += static_cast<char>((u >> (8 * i)) & 0xFF);
}

// The settings integers follow the tag count directly, one per entry, so the caller must supply as
// many as the version's layout expects.
FileBuilder& FileBuilder::Device(const DeviceRecord& r) {
    Text(r.signature, 3);  // 0: "ZQ" and a zero byte
    Text(r.version, 20);   // 3
    bytes_ += '\0';        // 23: alignment
    for (const auto* s : {&r.device, &r.name, &r.ip, &r.description, &r.community, &r.image, &r.hardware})
        Text(*s, 256);  // 24 .. 1815
    Int(r.tagCount);    // 1816
    for (std::int32_t v : r.settings)
        Int(v);
    return *this;
}

FileBuilder& FileBuilder::TagV100(const Tag& t) {
    Text(t.name, 256);
    Text(t.description, 256);
    Int(t.access);
    Int(t.dataType);
    Int(t.poleRate);
    Text(t.oid, 256);  // 780 bytes in all
    return *this;
}

FileBuilder& FileBuilder::TagV210(const Tag& t) {
    Text(t.name, 256);
    Text(t.description, 256);
    Int(t.access);
    Int(t.dataType);
    Int(t.poleRate);
    Text(t.oid, 512);
    Int(t.offset);
    Int(t.childCount);  // 1044 bytes in all
    return *this;
}

// oidLength defaults to the real OID size. Setting it lets a test write a length field that
// disagrees with the bytes that follow. The fixed part is 256 + 256 + nine integers = 548 bytes,
// then the raw OID with no padding.
FileBuilder& FileBuilder::TagCurrent(const Tag& t) {
    Text(t.name, 256);
    Text(t.description, 256);
    Int(t.access);
    Int(t.dataType);
    Int(t.poleRate);
    Int(t.oidLength.value_or(static_cast<std::int32_t>(t.oid.size())));
    Int(t.offset);
    Int(t.childCount);
    Int(t.history);
    Int(t.window);
    Int(t.type);
    bytes_ += t.oid;  // 548 + L bytes
    return *this;
}

FileBuilder& FileBuilder::Raw(const std::string& bytes) {
    bytes_ += bytes;
    return *this;
}

}  // namespace stockroll::test
