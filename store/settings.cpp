/*
 * Reads the store settings from one key under HKEY_LOCAL_MACHINE and writes single numbers back to
 * it. ReadStoreSettings starts from the StoreSettings defaults and overwrites only the values the
 * key holds, so a missing key or value leaves the defaults in place.
 */
#include "store/settings.h"

#include "platform/registry/registry.h"

namespace stockroll {
namespace {

constexpr std::string_view kSuiteKey = "SOFTWARE\\Quillon\\Orvalis";
constexpr std::string_view kSuiteVersion = "3.1";
// Texts are read into a 256-byte buffer.
constexpr std::size_t kMaxText = 255;

}  // namespace

std::string SettingsKeyPath() {
    std::string path(kSuiteKey);
    path += '\\';
    path += kSuiteVersion;
    return path;
}

StoreSettings ReadStoreSettings() {
    StoreSettings s;
    auto key = orvalis::registry::Key::Open(HKEY_LOCAL_MACHINE, SettingsKeyPath(), KEY_READ);
    if (!key)
        return s;
    auto text = [&](std::string_view name, std::string& into) {
        // Texts are cut to 255 bytes, so a 300-byte path keeps its first 255.
        if (auto v = key->GetString(name))
            into = v->substr(0, kMaxText);
    };
    auto number = [&](std::string_view name, std::int32_t& into) {
        // The DWORD is reinterpreted as signed, so 4294967295 reads as -1.
        if (auto v = key->GetDword(name))
            into = static_cast<std::int32_t>(*v);
    };
    text("Datapath", s.dataPath);
    text("TemplateLocation", s.templatePath);
    text("HelpFile", s.helpFile);
    number("SNMPRetries", s.retries);
    number("SNMPTimeout", s.timeOut);
    number("OPCMinScanRate", s.opcScanRate);
    number("DV_DevScanRate", s.devScanRate);
    number("DV_SyncRate", s.syncReadRate);
    number("DV_SyncReadDev", s.syncReadFromDev);
    number("DisableAutoShutdown", s.keepAlive);
    return s;
}

void WriteStoreSetting(std::string_view name, std::int32_t value) {
    auto key = orvalis::registry::Key::Open(HKEY_LOCAL_MACHINE, SettingsKeyPath(), KEY_WRITE);
    // When the key cannot be opened for writing, nothing is written and nothing is reported.
    if (key)
        key->SetDword(name, static_cast<DWORD>(value));
}

}  // namespace stockroll
