/*
 * Turns string values read from a fixed machine key into switches and numbers, with defaults for
 * missing, empty or out-of-range values. Each call of ReadEngineValue opens the key anew, so only
 * the static caches decide when a changed value is seen.
 */
#include "engine/engine_settings.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/registry/registry.h"

namespace orvalis::engine {
namespace {

// Compared case-insensitively, so "true" and "True" both count. Any other text, empty included, is
// false.
bool IsTrue(const char* name) {
    std::string text = ReadEngineValue(name);
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text == "TRUE";
}

}  // namespace

std::string ReadEngineValue(const char* name) {
    auto key = orvalis::registry::Key::Open(HKEY_LOCAL_MACHINE, kEngineKey, KEY_READ);
    if (!key) {
        return {};
    }
    std::string value = key->GetString(name).value_or(std::string{});
    // The value is read into a 256-byte buffer.
    if (value.size() > 255) {
        value.resize(255);
    }
    // The text is cut at an embedded NUL, where a C string read would end.
    if (auto nul = value.find('\0'); nul != std::string::npos) {
        value.resize(nul);
    }
    return value;
}

bool TrapsDisabled() {
    static const bool value = IsTrue("DisableTraps");
    return value;
}

bool PingDisabled() {
    static const bool value = IsTrue("DisablePing");
    return value;
}

bool SnmpPollingDisabled() {
    static const bool value = IsTrue("DisableSnmpPolling");
    return value;
}

std::uint16_t BaseUdpPort() {
    static const std::uint16_t value = [] {
        const std::string text = ReadEngineValue("BaseUdpPort");
        if (text.empty()) {
            return kDefaultBaseUdpPort;
        }
        // strtol gives 0 for text that is no number, which is below 1 and yields the default. With
        // kMaxThreads at 100, the highest port accepted is 65435.
        const long port = std::strtol(text.c_str(), nullptr, 10);
        // A port that leaves no room for the groups above it cannot be used.
        if (port < 1 || port > 65535 - kMaxThreads) {
            return kDefaultBaseUdpPort;
        }
        return static_cast<std::uint16_t>(port);
    }();
    return value;
}

long MaxThreadsNumber() {
    const std::string text = ReadEngineValue("MaxThreadsNumber");
    // Non-numeric text parses as 0 and so also gives kMaxThreads.
    const long value = text.empty() ? kMaxThreads : std::strtol(text.c_str(), nullptr, 10);
    return (value < 1 || value > kMaxThreads) ? kMaxThreads : value;
}

}  // namespace orvalis::engine
