/*
 * Gives each test its own temporary registry hives and data and template folders, records those
 * folders under the suite's registry key, registers the store library and creates the store by
 * ProgID. The helpers go through the store's COM interfaces. AddTag fills a new tag from a
 * TagSpec. Describe turns each tag back into one comparable text line. CountAllTags walks the
 * sub-devices, and the byte helpers move file contents unchanged. SetUp must run before NewDevice,
 * because store_ comes from it, and TearDown releases store_ before the hives go away.
 */
#include "editor/pointfile/tests/pointfile_fixture.h"

#include <fstream>
#include <sstream>

#include "platform/com/activation.h"
#include "platform/com/variant.h"
#include "platform/registry/registry.h"

namespace fs = std::filesystem;

namespace orvalis::pointfile::test {
namespace {

constexpr const char* kSuiteKey = "SOFTWARE\\Quillon\\Orvalis\\3.1";

// Calls a BSTR getter through a member pointer and hands the result to Bstr::Attach for its text.
// A failing getter fails the test but still returns.
template <class T>
std::string TextOf(T* object, HRESULT (T::*getter)(BSTR*)) {
    BSTR s = nullptr;
    EXPECT_EQ((object->*getter)(&s), S_OK);
    return Bstr::Attach(s).Str();
}

// Serves both a device and a trap tag, since each offers NewItem. A failed NewItem is recorded and
// a null tag returned, and no setters run.
template <class Container>
ComPtr<IQueryItem> Add(Container* container, const TagSpec& spec) {
    ComPtr<IQueryItem> tag;
    EXPECT_EQ(container->NewItem(Bstr(spec.name), tag.ReleaseAndGetAddressOf()), S_OK) << spec.name;
    if (!tag)
        return tag;
    tag->put_ObjectId(Bstr(spec.objectId));
    tag->put_Description(Bstr(spec.description));
    tag->put_DataType(spec.dataType);
    tag->put_AccessType(spec.accessType);
    tag->put_PoleRate(spec.pollRate);
    tag->put_OffSetFromBase(spec.offset);
    tag->put_HistoryFlags(spec.historyFlags);
    // The moving average is set as the FLG_MOVAVG value inside the history flags, after the flags
    // word itself.
    tag->put_HistoryFlagsValue(FLG_MOVAVG, spec.movingAverage);
    return tag;
}

std::string DescribeTag(IQueryItem* tag) {
    // Zero-initialised, so a getter that fails shows up as 0 in the text instead of garbage.
    LONG v[7] = {};
    tag->get_DataType(&v[0]);
    tag->get_AccessType(&v[1]);
    tag->get_PoleRate(&v[2]);
    tag->get_OffSetFromBase(&v[3]);
    tag->get_HistoryFlags(&v[4]);
    tag->get_HistoryFlagsValue(FLG_MOVAVG, &v[5]);
    tag->get_Count(&v[6]);
    std::ostringstream s;
    s << TextOf(tag, &IQueryItem::get_Name) << " oid=" << TextOf(tag, &IQueryItem::get_ObjectId)
      << " dt=" << v[0] << " acc=" << v[1] << " poll=" << v[2] << " off=" << v[3] << " hist=" << v[4]
      << " avg=" << v[5] << " children=" << v[6] << " des=[" << TextOf(tag, &IQueryItem::get_Description)
      << "]";
    return s.str();
}

}  // namespace

// The folders and registry values are in place before the library is registered and the store
// created, so the store sees this test's paths.
void PointFileTest::SetUp() {
    hives_ = std::make_unique<orvalis::testing::TempHives>("pointfile-test");
    fs::create_directories(DataDir());
    fs::create_directories(TemplateDir());
    auto key = registry::Key::Create(HKEY_LOCAL_MACHINE, kSuiteKey);
    ASSERT_TRUE(key);
    key->SetString("Datapath", DataDir());
    key->SetString("TemplateLocation", TemplateDir());
    ASSERT_EQ(RegisterLibrary(STOCKROLL_LIBRARY_PATH), S_OK);
    store_ = NewStore();
    ASSERT_TRUE(store_);
}

void PointFileTest::TearDown() {
    // The store is released while its hives and folders still exist.
    store_.Reset();
    hives_.reset();
}

void PointFileTest::SetCodePage(const std::string& codePage) {
    auto key = registry::Key::Create(HKEY_LOCAL_MACHINE, kSuiteKey);
    ASSERT_TRUE(key);
    key->SetString("AnsiCodePage", codePage);
}

ComPtr<IDeviceFiles> PointFileTest::NewStore() {
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID("Stockroll.DeviceFiles", &clsid), S_OK);
    ComPtr<IDeviceFiles> store;
    EXPECT_EQ(CoCreateInstance(clsid, IID_IDeviceFiles, &store), S_OK);
    return store;
}

ComPtr<IDevice> PointFileTest::NewDevice(const std::string& name, LONG type) {
    ComPtr<IDevice> device;
    EXPECT_EQ(store_->NewDevice(Bstr(name), type, device.ReleaseAndGetAddressOf()), S_OK) << name;
    return device;
}

ComPtr<IQueryItem> AddTag(IDevice* container, const TagSpec& spec) {
    return Add(container, spec);
}

ComPtr<IQueryItem> AddTag(IQueryItem* trap, const TagSpec& spec) {
    return Add(trap, spec);
}

ComPtr<IDevice> Derived(IDevice* device) {
    ComPtr<IDevice> sub;
    EXPECT_EQ(device->get_DeviceDerived(sub.ReleaseAndGetAddressOf()), S_OK);
    return sub;
}

// Collections are indexed from 1. Each tag's children follow it directly, prefixed with the
// parent's name and a slash, and only one level is walked.
std::vector<std::string> Describe(IDevice* container) {
    std::vector<std::string> out;
    LONG count = 0;
    container->get_Count(&count);
    for (LONG i = 1; i <= count; ++i) {
        ComPtr<IQueryItem> tag;
        container->Item(Variant(static_cast<std::int32_t>(i)), tag.ReleaseAndGetAddressOf());
        out.push_back(DescribeTag(tag.Get()));
        LONG children = 0;
        tag->get_Count(&children);
        for (LONG j = 1; j <= children; ++j) {
            ComPtr<IQueryItem> child;
            tag->Item(Variant(static_cast<std::int32_t>(j)), child.ReleaseAndGetAddressOf());
            out.push_back(TextOf(tag.Get(), &IQueryItem::get_Name) + "/" + DescribeTag(child.Get()));
        }
    }
    return out;
}

// Counts top-level tags and their children, then recurses into each derived, network-analyst and
// notification sub-device that the getter returns.
int CountAllTags(IDevice* device) {
    int n = 0;
    LONG count = 0;
    device->get_Count(&count);
    for (LONG i = 1; i <= count; ++i) {
        ComPtr<IQueryItem> tag;
        device->Item(Variant(static_cast<std::int32_t>(i)), tag.ReleaseAndGetAddressOf());
        LONG children = 0;
        tag->get_Count(&children);
        n += 1 + children;
    }
    using Getter = HRESULT (IDevice::*)(IDevice**);
    for (Getter get :
         {&IDevice::get_DeviceDerived, &IDevice::get_NetworkAnalyst, &IDevice::get_Notification}) {
        ComPtr<IDevice> sub;
        (device->*get)(sub.ReleaseAndGetAddressOf());
        if (sub)
            n += CountAllTags(sub.Get());
    }
    return n;
}

// Binary mode keeps carriage returns and zero bytes. A file that cannot be opened gives an empty
// string.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    // Binary mode writes line ends and zero bytes unchanged. The temporary stream closes and
    // flushes at the end of the statement, before the next call reads the file.
    std::ofstream(path, std::ios::binary) << bytes;
}

// A last line without a line feed is still returned, and a carriage return stays part of its line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace orvalis::pointfile::test
