#pragma once
// Each test gets registry hives, a data folder and a runtime folder of its own; the store is
// registered there and created by ProgID, as the editor creates it.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/testing/temp_hives.h"
#include "store/stockroll.h"

namespace orvalis::editor::settings::test {

// The whole content of a file; empty when there is none.
std::string ReadFile(const std::filesystem::path& path);

class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    const std::filesystem::path& Dir() const { return m_hives->Dir(); }
    void SetSuiteValue(const char* name, const std::string& value);
    std::string SuiteValue(const char* name) const;  // "<missing>" when not set
    ComPtr<IDeviceFiles> NewStore();
    // Writes an executable shell script.
    void WriteScript(const std::filesystem::path& path, const std::string& body);

  private:
    std::unique_ptr<orvalis::testing::TempHives> m_hives;
};

}  // namespace orvalis::editor::settings::test
