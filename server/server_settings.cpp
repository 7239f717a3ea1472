/*
 * Reads the server's settings from the suite's registry key and parses the program's command line.
 * Any value that is absent or unusable keeps the default from ServerSettings.
 */
#include "server/server_settings.h"

#include <strings.h>

#include <charconv>

#include "platform/registry/registry.h"

namespace orvalis::server {

namespace {

constexpr const char* kSuiteKey = "SOFTWARE\\Quillon\\Orvalis\\3.1";
constexpr std::size_t kMaxText = 256;

bool SameText(const std::string& a, const char* b) {
    return ::strcasecmp(a.c_str(), b) == 0;
}

// Accepts the text only when all of it is one number that fits T; otherwise the fallback is
// returned. So "12a", an empty text or "70000" for a 16-bit port all leave the default.
template <class T>
T Number(const std::string& text, T fallback) {
    T value = fallback;
    const auto* begin = text.data();
    const auto [end, ec] = std::from_chars(begin, begin + text.size(), value);
    return ec == std::errc() && end == begin + text.size() ? value : fallback;
}

}  // namespace

ServerSettings ReadServerSettings() {
    ServerSettings s;
    auto key = orvalis::registry::Key::Open(HKEY_LOCAL_MACHINE, kSuiteKey, KEY_READ);
    if (!key)
        return s;
    auto text = [&](const char* name) {
        std::string value = key->GetString(name).value_or(std::string());
        // Cut to 255 bytes, one under the limit.
        if (value.size() >= kMaxText)
            value.resize(kMaxText - 1);
        return value;
    };
    s.snmpTraceFilePath = text("SnmpTraceFilePath");
    s.traceLevel = Number<unsigned>(text("TraceLevel"), 0);
    s.traceFilePath = text("TraceFilePath");
    s.traceComCalls = SameText(text("TraceComCalls"), "TRUE");
    s.counter64AsUInt64 = SameText(text("Counter64AsUInt64"), "TRUE");
    // An empty address or port leaves the default.
    if (std::string address = text("OpcUaAddress"); !address.empty())
        s.opcUaAddress = address;
    if (std::string port = text("OpcUaPort"); !port.empty())
        s.opcUaPort = Number<std::uint16_t>(port, s.opcUaPort);
    return s;
}

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine result;
    bool actionChosen = false;
    for (const std::string& argument : arguments) {
        std::string token;
        // Runs at every separator and at the end of each argument, and skips empty tokens such as
        // the one between the two dashes of "--service". Once an action is chosen, a later
        // RegServer or UnregServer matches none of the branches and is ignored, while Service and
        // Show count wherever they appear.
        auto finish = [&] {
            if (token.empty())
                return;
            if (!actionChosen && SameText(token, "RegServer")) {
                result.action = CommandLine::Action::RegServer;
                actionChosen = true;
            } else if (!actionChosen && SameText(token, "UnregServer")) {
                result.action = CommandLine::Action::UnregServer;
                actionChosen = true;
            } else if (SameText(token, "Service")) {
                result.service = true;
            } else if (SameText(token, "Show")) {
                result.show = true;
            }
            token.clear();
        };
        for (char c : argument) {
            if (c == '-' || c == '/' || c == ' ' || c == '\t')
                finish();
            else
                token += c;
        }
        finish();
    }
    return result;
}

}  // namespace orvalis::server
