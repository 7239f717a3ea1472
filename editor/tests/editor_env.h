#pragma once
// What the editor's tests stand on: registry hives and a data folder of their own, the store and
// the equation evaluator registered from the build, and a quick way to write a configuration
// through the store (as a previous editor session would have saved it).

#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/temp_hives.h"
#include "store/stockroll.h"

namespace orvalis::editor::test {

struct TagSpec {
    std::string name;
    std::string objectId;
    LONG dataType = DT_INTEGER32;
    std::string description;
    std::vector<TagSpec> children;  // trap variables
};

struct DeviceSpec {
    std::string name;
    LONG type = DEV_STANDARD;
    std::vector<TagSpec> tags;
    std::vector<TagSpec> derived;  // tags of its UserDefined sub-device (equations)
};

class EditorEnv {
  public:
    EditorEnv();
    ~EditorEnv();
    EditorEnv(const EditorEnv&) = delete;
    EditorEnv& operator=(const EditorEnv&) = delete;

    const std::filesystem::path& DataDir() const { return m_data; }
    void Write(const std::vector<DeviceSpec>& devices) const;
    // Tags "<prefix>0001" ... of device `name` with OIDs and descriptions.
    static DeviceSpec ManyTags(const std::string& name, int count, const std::string& prefix = "tag");

  private:
    orvalis::testing::TempHives m_hives{"orvalis-editor"};
    std::filesystem::path m_data;
};

}  // namespace orvalis::editor::test
