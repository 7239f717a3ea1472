#pragma once
// A temporary registry and data folder for each test, and small helpers around the store's
// COM-shaped calls.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/variant.h"
#include "store/device.h"
#include "store/device_files.h"
#include "store/query_item.h"

namespace stockroll::test {

class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A collection over this test's data folder.
    ComPtr<CDeviceFiles> Files();
    std::string DataDir() const { return (root_ / "data").string() + "/"; }
    std::string DevicePath(const std::string& base) const { return DataDir() + base + ".spi"; }

    std::filesystem::path root_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

// Texts of BSTR getters.
template <class T, class Getter>
std::string Text(T* object, Getter getter) {
    BSTR s = nullptr;
    EXPECT_EQ((object->*getter)(&s), S_OK);
    Bstr owned = Bstr::Attach(s);
    return owned.Str();
}
template <class T, class Getter>
LONG Number(T* object, Getter getter) {
    LONG v = -12345;
    EXPECT_EQ((object->*getter)(&v), S_OK);
    return v;
}

ComPtr<IDevice> NewDevice(IDeviceFiles* files, const std::string& name, LONG type = DEV_STANDARD);
ComPtr<IQueryItem> NewTag(IDevice* device, const std::string& name, const std::string& oid = ".1.3.6.1");
ComPtr<IDevice> DeviceByName(IDeviceFiles* files, const std::string& name);
ComPtr<IQueryItem> TagByName(IDevice* device, const std::string& name);
std::vector<std::string> DeviceNames(IDeviceFiles* files);
std::vector<std::string> TagNames(IDevice* device);

// Device files of every version built straight from the layout tables, independently of the
// store's own writer, so that a writer fault cannot hide a reader fault.
class FileBuilder {
  public:
    struct DeviceRecord {
        std::string version = "4.03";
        std::string signature = "ZQ";
        std::string device, name, ip, description, community, image, hardware;
        std::int32_t tagCount = 0;
        std::vector<std::int32_t> settings;  // as many as the version has
    };
    struct Tag {
        std::string name, description, oid;
        std::int32_t access = 0, dataType = 2, poleRate = -1, offset = 0, history = 0, window = 5, type = 0;
        std::int32_t childCount = 0;
        std::optional<std::int32_t> oidLength = std::nullopt;  // none: the real length
    };

    FileBuilder& Device(const DeviceRecord& r);
    FileBuilder& TagV100(const Tag& t);
    FileBuilder& TagV210(const Tag& t);
    FileBuilder& TagCurrent(const Tag& t);
    FileBuilder& Raw(const std::string& bytes);
    const std::string& Bytes() const { return bytes_; }

  private:
    void Text(const std::string& s, std::size_t width);
    void Int(std::int32_t v);
    std::string bytes_;
};

}  // namespace stockroll::test
