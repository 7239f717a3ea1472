/*
 * Reads and writes the viewer's settings through the registry layer. Per-user values live in
 * kUserKey, the recent files in kRecentKey as File1 to File4, and the server location in the suite
 * key under HKEY_LOCAL_MACHINE. Getters open keys without creating them and fall back to defaults,
 * while setters create the key. Nothing is cached, so every call reads or writes the registry
 * anew.
 */
#include "viewer/viewer_settings.h"

#include <unistd.h>

#include <algorithm>

#include "platform/registry/registry.h"
#include "viewer/viewer_strings.h"

namespace orvalis::viewer {
namespace {

using orvalis::registry::Key;

// With the shown table this yields "SOFTWARE\Quillon\Orvalis\3.1".
std::string SuiteKeyPath() {
    return std::string(String(Ids::SuiteKey)) + "\\" + String(Ids::SuiteVersion);
}

std::optional<std::uint32_t> UserDword(const char* name) {
    auto key = Key::Open(HKEY_CURRENT_USER, kUserKey);
    // A missing key reads as no value, so callers use their default.
    if (!key)
        return std::nullopt;
    return key->GetDword(name);
}

bool SetUserDword(const char* name, std::uint32_t value) {
    auto key = Key::Create(HKEY_CURRENT_USER, kUserKey);
    // Returns false when the key cannot be created or the write does not return ERROR_SUCCESS.
    return key && key->SetDword(name, value) == ERROR_SUCCESS;
}

}  // namespace

std::uint32_t ViewerSettings::ScanRate() {
    return UserDword("DV_DevScanRate").value_or(kDefaultScanRate);
}

bool ViewerSettings::SetScanRate(std::uint32_t ms) {
    return SetUserDword("DV_DevScanRate", ms);
}

ReadSource ViewerSettings::SyncReadSource() {
    // Only a stored 0 selects the device. An absent value, 1 or any other number such as 2 selects
    // the cache.
    return UserDword("DV_SyncReadDev").value_or(1) == 0 ? ReadSource::Device : ReadSource::Cache;
}

bool ViewerSettings::SetSyncReadSource(ReadSource source) {
    return SetUserDword("DV_SyncReadDev", static_cast<std::uint32_t>(source));
}

std::string ViewerSettings::ServerLocation(bool* registryFailed) {
    if (registryFailed)
        *registryFailed = false;
    // A suite key that does not exist yet (nothing written on this machine) reads as empty; only
    // a hive that exists but cannot be read counts as a failure.
    auto key = Key::Open(HKEY_LOCAL_MACHINE, SuiteKeyPath());
    std::string location;
    if (key)
        location = key->GetString("GlasspaneServerLocation").value_or("");
    else if (registryFailed && ::access(orvalis::registry::HiveFile(HKEY_LOCAL_MACHINE).c_str(), F_OK) == 0 &&
             ::access(orvalis::registry::HiveFile(HKEY_LOCAL_MACHINE).c_str(), R_OK) != 0)
        *registryFailed = true;
    // An empty stored value is treated like a missing one and becomes the local address.
    return location.empty() ? kLocalServer : location;
}

bool ViewerSettings::SetServerLocation(const std::string& location) {
    auto key = Key::Create(HKEY_LOCAL_MACHINE, SuiteKeyPath());
    return key && key->SetString("GlasspaneServerLocation", location) == ERROR_SUCCESS;
}

std::vector<std::string> ViewerSettings::RecentFiles() {
    std::vector<std::string> files;
    auto key = Key::Open(HKEY_CURRENT_USER, kRecentKey);
    if (!key)
        return files;
    // Missing or empty slots are skipped, so the list closes gaps. With File1 and File3 set, two
    // entries come back.
    for (std::size_t i = 1; i <= kMaxRecentFiles; ++i) {
        auto v = key->GetString("File" + std::to_string(i));
        if (v && !v->empty())
            files.push_back(*v);
    }
    return files;
}

namespace {
void StoreRecent(const std::vector<std::string>& files) {
    auto key = Key::Create(HKEY_CURRENT_USER, kRecentKey);
    if (!key)
        return;
    // Every slot is rewritten. Slots past the list are deleted so older names cannot reappear.
    for (std::size_t i = 0; i < kMaxRecentFiles; ++i) {
        const std::string name = "File" + std::to_string(i + 1);
        if (i < files.size())
            key->SetString(name, files[i]);
        else
            key->DeleteValue(name);
    }
}
}  // namespace

void ViewerSettings::AddRecentFile(const std::string& path) {
    auto files = RecentFiles();
    // Removing an existing copy first moves a reopened file to the top instead of listing it
    // twice. Matching is exact, so a path in different case counts as another file.
    files.erase(std::remove(files.begin(), files.end(), path), files.end());
    files.insert(files.begin(), path);
    if (files.size() > kMaxRecentFiles)
        files.resize(kMaxRecentFiles);
    StoreRecent(files);
}

void ViewerSettings::RemoveRecentFile(const std::string& path) {
    auto files = RecentFiles();
    files.erase(std::remove(files.begin(), files.end(), path), files.end());
    StoreRecent(files);
}

std::optional<std::string> ViewerSettings::WindowGeometry() {
    auto key = Key::Open(HKEY_CURRENT_USER, kUserKey);
    if (!key)
        return std::nullopt;
    return key->GetString("WindowGeometry");
}

void ViewerSettings::SetWindowGeometry(const std::string& encoded) {
    if (auto key = Key::Create(HKEY_CURRENT_USER, kUserKey))
        key->SetString("WindowGeometry", encoded);
}

std::optional<std::uint32_t> ViewerSettings::BrowserWidth() {
    return UserDword("BrowserWidth");
}

void ViewerSettings::SetBrowserWidth(std::uint32_t width) {
    // A failed write is ignored.
    SetUserDword("BrowserWidth", width);
}

}  // namespace orvalis::viewer
