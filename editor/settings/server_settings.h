#pragma once
// The OPC server's start-up settings as the editor's "OPC Server Settings" dialog shows and
// writes them: text values under the suite key of the machine hive (numbers as decimal text,
// flags as "TRUE"/"FALSE"), plus two properties of the open document's configuration store.

#include <optional>
#include <string>
#include <vector>

#include "store/stockroll.h"

namespace orvalis::editor::settings {

inline constexpr const char* kRunModeApplication = "RunModeApplication";
inline constexpr const char* kRunModeService = "RunModeService";

inline constexpr long kMinThreads = 1;
inline constexpr long kMaxThreads = 100;
inline constexpr long kMinBaseUdpPort = 28241;
inline constexpr long kMaxBaseUdpPort = 29894;
inline constexpr int kTraceLevelCount = 5;

struct ServerSettingsValues {
    std::string runMode = kRunModeApplication;  // "ServerRunMode"
    long maxThreads = kMaxThreads;              // "MaxThreadsNumber"
    long traceLevel = 0;                        // "TraceLevel": index of None, Connect, Group, Item, All
    bool traceComCalls = false;                 // "TraceComCalls"
    std::string traceFilePath;                  // "TraceFilePath"
    std::string snmpTraceFilePath;              // "SnmpTraceFilePath"
    bool doInitialPolling = false;              // "DoInitialPolling"
    long baseUdpPort = kMinBaseUdpPort;         // "BaseUdpPort"
    long scanRate = 0;                          // the store's OPCScanRate
    bool keepAlive = false;                     // the store's KeepAlive
};

// The suite key, "SOFTWARE\Quillon\Orvalis\3.1".
std::string SuiteKeyPath();

// One value of the suite key as text; empty when it is missing or the key cannot be opened
// (then `keyFailed`, when given, is set).
std::string ReadSuiteValue(const char* name, bool* keyFailed = nullptr);

// The read rules of the dialog.
long ParseDecimal(const std::string& text);  // leading decimal digits, as atoi; 0 when none
long MaxThreadsFromText(const std::string& text);
long TraceLevelFromText(const std::string& text);
long BaseUdpPortFromText(const std::string& text);
bool FlagFromText(const std::string& text);
std::string RunModeFromText(const std::string& text);

struct ReadResult {
    ServerSettingsValues values;
    bool registryFailed = false;  // the suite key could not be opened: "Failed to open the registry!"
};
// Every value of the dialog: the registry's, then the store's (when there is one).
ReadResult ReadServerSettings(IDeviceFiles* store);

// The OK button's checks, in order; the message to show, or nullopt when the values may be written.
std::optional<std::string> CheckServerSettings(const ServerSettingsValues& values);

struct WriteResult {
    bool registryFailed = false;  // some value could not be written
    std::string hiveFile;         // where the values are kept, for the message
    bool storeFailed = false;     // the store refused OPCScanRate or KeepAlive
};
// Writes "MaxThreadsNumber", "TraceLevel", "TraceComCalls", "TraceFilePath", "SnmpTraceFilePath",
// "DoInitialPolling", "BaseUdpPort" in this order, then the store's OPCScanRate and KeepAlive.
// The run mode is not written here: only a successful switch changes it (WriteRunMode).
WriteResult WriteServerSettings(const ServerSettingsValues& values, IDeviceFiles* store);
bool WriteRunMode(const std::string& mode);

// The texts to show for a failed write, in order.
std::vector<std::string> WriteFailureTexts(const WriteResult& result);

}  // namespace orvalis::editor::settings
