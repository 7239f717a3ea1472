#pragma once
// The viewer's settings: per-user values in the user hive under "Software\Quillon\Glasspane"
// (section "Settings" and the recent-file list) and the server location in the suite key.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvalis::viewer {

constexpr const char* kUserKey = "Software\\Quillon\\Glasspane\\Settings";
constexpr const char* kRecentKey = "Software\\Quillon\\Glasspane\\Recent File List";
constexpr const char* kLocalServer = "127.0.0.1";
constexpr std::uint32_t kDefaultScanRate = 1000;
constexpr std::size_t kMaxRecentFiles = 4;

// "DV_SyncReadDev": where Refresh reads from.
enum class ReadSource : std::uint32_t { Device = 0, Cache = 1 };

class ViewerSettings {
  public:
    // Group update rate in ms ("DV_DevScanRate", default 1000).
    static std::uint32_t ScanRate();
    static bool SetScanRate(std::uint32_t ms);
    static ReadSource SyncReadSource();
    static bool SetSyncReadSource(ReadSource source);

    // "GlasspaneServerLocation" in the suite key. A missing or empty value reads as
    // "127.0.0.1"; *registryFailed tells when the key could not be opened.
    static std::string ServerLocation(bool* registryFailed = nullptr);
    static bool SetServerLocation(const std::string& location);

    // Most recent first, at most kMaxRecentFiles.
    static std::vector<std::string> RecentFiles();
    static void AddRecentFile(const std::string& path);
    static void RemoveRecentFile(const std::string& path);

    // Window placement, as the toolkit's own encoded text.
    static std::optional<std::string> WindowGeometry();
    static void SetWindowGeometry(const std::string& encoded);
    static std::optional<std::uint32_t> BrowserWidth();
    static void SetBrowserWidth(std::uint32_t width);
};

}  // namespace orvalis::viewer
