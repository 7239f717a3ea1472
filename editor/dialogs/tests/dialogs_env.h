#pragma once
// What the dialogs' tests stand on: registry hives, a data folder and a template folder of their
// own, the real store and equation evaluator registered there, and small helpers to build a
// configuration through the store.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/testing/temp_hives.h"
#include "store/stockroll.h"

namespace orvalis::editor::dialogs::test {

class DialogsEnv {
  public:
    DialogsEnv();
    ~DialogsEnv();

    void SetSuiteValue(const char* name, const std::string& value);
    // A store object over the data folder (a fresh one reads the saved files back).
    ComPtr<IDeviceFiles> NewStore() const;
    const std::filesystem::path& DataDir() const { return m_data; }
    const std::filesystem::path& TemplateDir() const { return m_templates; }

  private:
    orvalis::testing::TempHives m_hives{"orvalis-dialogs"};
    std::filesystem::path m_data;
    std::filesystem::path m_templates;
};

ComPtr<IDevice> Device(IDeviceFiles* store, const std::string& name);
ComPtr<IDevice> NewDevice(IDeviceFiles* store, const std::string& name, LONG type = 0);
ComPtr<IQueryItem> NewTag(IDevice* device, const std::string& name, const std::string& objectId = ".1.3.6.1",
                          LONG historyFlags = 0);
ComPtr<IQueryItem> Tag(IDevice* device, const std::string& name);
ComPtr<IDevice> Sub(IDevice* device, HRESULT (IDevice::*getter)(IDevice**));

}  // namespace orvalis::editor::dialogs::test
