/*
 * Reads, checks and writes the OPC server settings kept as strings under the suite key in the
 * machine hive, plus the scan rate and keep-alive kept in the device store. Reading converts each
 * string to a value, with fallbacks for empty or out-of-range text. Writing creates the key when
 * it is missing. Registry and store failures are flagged separately, and WriteFailureTexts turns
 * those flags into messages for the user. The run mode is written only through WriteRunMode, after
 * a successful switch.
 */
#include "editor/settings/server_settings.h"

#include <cctype>
#include <cstdio>

#include "editor/settings/settings_texts.h"
#include "platform/registry/registry.h"

namespace orvalis::editor::settings {

namespace {

// Texts are read into a 256-byte buffer.
constexpr std::size_t kMaxText = 255;

std::string Printf(const char* pattern, long a, long b) {
    char text[256];
    // snprintf cuts the text at 255 characters.
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

std::string Flag(bool on) {
    return on ? "TRUE" : "FALSE";
}

std::string Upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::string SuiteKeyPath() {
    return "SOFTWARE\\Quillon\\Orvalis\\3.1";
}

std::string ReadSuiteValue(const char* name, bool* keyFailed) {
    auto key = orvalis::registry::Key::Open(HKEY_LOCAL_MACHINE, SuiteKeyPath(), KEY_READ);
    if (!key) {
        if (keyFailed)
            *keyFailed = true;
        return {};
    }
    auto value = key->GetString(name);
    // A missing value gives an empty string without setting keyFailed; only a key that cannot be
    // opened sets it.
    return value ? value->substr(0, kMaxText) : std::string();
}

long ParseDecimal(const std::string& text) {
    // Parses leniently: leading whitespace, an optional sign, then digits up to the first
    // non-digit. No digits gives 0, so " 42abc" gives 42 and "-7" gives -7.
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        // The stop keeps value*10+9 within a 32-bit long; the largest result is 1000000009.
        if (value > 100000000)  // far beyond every range the dialog checks
            break;
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

long MaxThreadsFromText(const std::string& text) {
    const long n = ParseDecimal(text);
    // Any value outside kMinThreads to kMaxThreads falls back to kMaxThreads, not to the minimum.
    return n < kMinThreads || n > kMaxThreads ? kMaxThreads : n;
}

long TraceLevelFromText(const std::string& text) {
    return text.empty() ? 0 : ParseDecimal(text);
}

long BaseUdpPortFromText(const std::string& text) {
    // Only empty text takes the default. Text such as "abc" parses to 0 and is not clamped here,
    // so CheckServerSettings sees that 0.
    return text.empty() ? kMinBaseUdpPort : ParseDecimal(text);
}

bool FlagFromText(const std::string& text) {
    // The comparison ignores case, so "true" and "True" are on; any other text is off.
    return Upper(text) == "TRUE";
}

std::string RunModeFromText(const std::string& text) {
    // Any text other than the service mode, including empty text, means application mode.
    return text == kRunModeService ? kRunModeService : kRunModeApplication;
}

ReadResult ReadServerSettings(IDeviceFiles* store) {
    ReadResult r;
    auto& v = r.values;
    bool failed = false;
    // All reads share one flag, so a key that fails to open marks the whole read as failed, while
    // the values still take their fallbacks.
    auto read = [&](const char* name) { return ReadSuiteValue(name, &failed); };
    v.runMode = RunModeFromText(read("ServerRunMode"));
    v.maxThreads = MaxThreadsFromText(read("MaxThreadsNumber"));
    v.traceLevel = TraceLevelFromText(read("TraceLevel"));
    v.traceComCalls = FlagFromText(read("TraceComCalls"));
    v.traceFilePath = read("TraceFilePath");
    v.snmpTraceFilePath = read("SnmpTraceFilePath");
    v.doInitialPolling = FlagFromText(read("DoInitialPolling"));
    v.baseUdpPort = BaseUdpPortFromText(read("BaseUdpPort"));
    r.registryFailed = failed;
    if (store) {
        // When a store call fails, that value keeps its default from ServerSettingsValues.
        LONG n = 0;
        if (SUCCEEDED(store->get_OPCScanRate(&n)))
            v.scanRate = n;
        n = 0;
        if (SUCCEEDED(store->get_KeepAlive(&n)))
            v.keepAlive = n != 0;
    }
    return r;
}

std::optional<std::string> CheckServerSettings(const ServerSettingsValues& values) {
    // The port is checked before the thread count, so only the first problem is reported.
    if (values.baseUdpPort < kMinBaseUdpPort || values.baseUdpPort > kMaxBaseUdpPort)
        return Printf(texts::kIntegerRange, kMinBaseUdpPort, kMaxBaseUdpPort);
    if (values.maxThreads < kMinThreads || values.maxThreads > kMaxThreads)
        return Printf(texts::kMaxThreadsRange, kMinThreads, kMaxThreads);
    return std::nullopt;
}

WriteResult WriteServerSettings(const ServerSettingsValues& values, IDeviceFiles* store) {
    WriteResult r;
    r.hiveFile = orvalis::registry::HiveFile(HKEY_LOCAL_MACHINE);
    // ServerRunMode is not in this list; only WriteRunMode writes it.
    const std::pair<const char*, std::string> items[] = {
        {"MaxThreadsNumber", std::to_string(values.maxThreads)},
        {"TraceLevel", std::to_string(values.traceLevel)},
        {"TraceComCalls", Flag(values.traceComCalls)},
        {"TraceFilePath", values.traceFilePath},
        {"SnmpTraceFilePath", values.snmpTraceFilePath},
        {"DoInitialPolling", Flag(values.doInitialPolling)},
        {"BaseUdpPort", std::to_string(values.baseUdpPort)},
    };
    // A fresh machine has no suite key yet: it is made, so that the first settings are kept.
    auto key = orvalis::registry::Key::Create(HKEY_LOCAL_MACHINE, SuiteKeyPath(), KEY_WRITE);
    if (!key) {
        r.registryFailed = true;
    } else {
        // Every item is attempted even after one fails, and any failure sets the flag.
        for (const auto& [name, text] : items)
            if (key->SetString(name, text) != ERROR_SUCCESS)
                r.registryFailed = true;
    }
    if (store) {
        // Because of ||, keep-alive is not written when writing the scan rate fails.
        if (FAILED(store->put_OPCScanRate(static_cast<LONG>(values.scanRate))) ||
            FAILED(store->put_KeepAlive(values.keepAlive ? 1 : 0)))
            r.storeFailed = true;
    }
    return r;
}

bool WriteRunMode(const std::string& mode) {
    auto key = orvalis::registry::Key::Create(HKEY_LOCAL_MACHINE, SuiteKeyPath(), KEY_WRITE);
    return key && key->SetString("ServerRunMode", mode) == ERROR_SUCCESS;
}

std::vector<std::string> WriteFailureTexts(const WriteResult& result) {
    std::vector<std::string> out;
    if (result.registryFailed) {
        char detail[1024];
        // The hive file's name fills the pattern, telling the user which file needs root.
        std::snprintf(detail, sizeof detail, texts::kRegistryNeedsRoot, result.hiveFile.c_str());
        out.push_back(std::string(texts::kRegistryFailed) + "\n\n" + detail);
    }
    if (result.storeFailed)
        out.push_back(texts::kRegistryFailed);
    return out;
}

}  // namespace orvalis::editor::settings
