#pragma once
// Keeps the registry hives of a test in a temporary folder and sets engine values there.

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/engine_settings.h"
#include "platform/registry/registry.h"

namespace orvalis::engine::test {

inline void SetEngineValue(const char* name, const std::string& value) {
    auto key = orvalis::registry::Key::Create(HKEY_LOCAL_MACHINE, kEngineKey);
    if (key) {
        key->SetString(name, value);
    }
}

inline void UseTemporaryHives() {
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvalis-engine-XXXXXX").string();
        const char* made = ::mkdtemp(pattern.data());
        return std::filesystem::path(made != nullptr ? made : pattern);
    }();
    ::setenv("ORVALIS_MACHINE_HIVE", (folder / "machine").c_str(), 1);
    ::setenv("ORVALIS_USER_HIVE", (folder / "user").c_str(), 1);
    ::setenv("ORVALIS_CLASSES_HIVE", (folder / "classes").c_str(), 1);
    // Port 162 belongs to the trap tests; every other engine test runs without the listener.
    SetEngineValue("DisableTraps", "TRUE");
}

}  // namespace orvalis::engine::test
