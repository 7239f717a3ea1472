#pragma once
// The suite-wide settings the store keeps in the machine registry.

#include <cstdint>
#include <string>
#include <string_view>

namespace stockroll {

// "SOFTWARE\Quillon\Orvalis" and the version, joined with a backslash.
std::string SettingsKeyPath();

struct StoreSettings {
    std::string dataPath = "C:";  // as stored; the collection appends the separator
    std::string templatePath = "C:";
    std::string helpFile;
    std::int32_t retries = 3;
    std::int32_t timeOut = 600;
    std::int32_t opcScanRate = 1000;
    std::int32_t devScanRate = 1000;
    std::int32_t syncReadRate = 1000;
    std::int32_t syncReadFromDev = 0;
    std::int32_t keepAlive = 0;
};

// Values that are missing keep their defaults.
StoreSettings ReadStoreSettings();
// Writes one number as REG_DWORD into the existing settings key; failures are ignored.
void WriteStoreSetting(std::string_view name, std::int32_t value);

}  // namespace stockroll
