#pragma once
// Each test gets its own registry hives, data folder and template folder, and a configuration
// store created by ProgID from the registered libstockroll.so, as the editor creates it.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "editor/pointfile/point_format.h"
#include "platform/testing/temp_hives.h"
#include "store/stockroll.h"

namespace orvalis::pointfile::test {

// The fields of a tag as the store holds them, for building devices and comparing them.
struct TagSpec {
    std::string name;
    std::string objectId = ".1.3.6.1.2.1.1.3.0";
    std::int32_t dataType = DT_INTEGER32;
    std::int32_t accessType = ACC_READONLY;
    std::int32_t pollRate = -1;
    std::int32_t offset = 0;
    std::int32_t historyFlags = 0;
    std::int32_t movingAverage = 5;
    std::string description;
};

class PointFileTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Sets the registry value "AnsiCodePage" (before the store is created, as at a program's start).
    void SetCodePage(const std::string& codePage);
    // A new store object over this test's folders.
    ComPtr<IDeviceFiles> NewStore();

    ComPtr<IDevice> NewDevice(const std::string& name, LONG type = DEV_STANDARD);
    std::string Path(const std::string& file) const { return (hives_->Dir() / file).string(); }
    std::string DataDir() const { return (hives_->Dir() / "data").string(); }
    std::string TemplateDir() const { return (hives_->Dir() / "templates").string(); }

    std::unique_ptr<orvalis::testing::TempHives> hives_;
    ComPtr<IDeviceFiles> store_;
};

ComPtr<IQueryItem> AddTag(IDevice* container, const TagSpec& spec);
ComPtr<IQueryItem> AddTag(IQueryItem* trap, const TagSpec& spec);
ComPtr<IDevice> Derived(IDevice* device);

// Every tag of a container (with trap variables under "trap/") as one line of text each, for
// comparisons that show what differs.
std::vector<std::string> Describe(IDevice* container);
// Number of tags and sub-items of a device and of its sub-devices.
int CountAllTags(IDevice* device);

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
// The lines of a text without their line feeds.
std::vector<std::string> Lines(const std::string& text);

}  // namespace orvalis::pointfile::test
