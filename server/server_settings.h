#pragma once
// The server program's settings: registry values under the suite key, read once at start-up.
// Texts are read as at most 256 bytes; a missing key or value reads as the empty text.

#include <cstdint>
#include <string>
#include <vector>

namespace orvalis::server {

struct ServerSettings {
    std::string snmpTraceFilePath;  // "SnmpTraceFilePath": the server log file; empty: none
    unsigned traceLevel = 0;        // "TraceLevel": the toolkit's trace level
    std::string traceFilePath;      // "TraceFilePath": the toolkit's trace file
    bool traceComCalls = false;     // "TraceComCalls": "TRUE" in any case
    // Where OPC UA clients connect: "OpcUaAddress" (default every address) and "OpcUaPort"
    // (default 4840; 0 lets the system choose).
    std::string opcUaAddress = "0.0.0.0";
    std::uint16_t opcUaPort = 4840;
    // "Counter64AsUInt64": "TRUE" publishes Counter 64 tags (and their previous values) as UInt64,
    // exact to the last count; otherwise they are Doubles, as configurations made for them expect.
    bool counter64AsUInt64 = false;
};

ServerSettings ReadServerSettings();

// What the command line asks for. Tokens are separated by "-", "/" and blanks; the first token
// that is "RegServer" or "UnregServer" (in any case) selects registration, and "Service" runs
// the server without a window (so "/Service" and "--service" both work).
struct CommandLine {
    enum class Action { Run, RegServer, UnregServer } action = Action::Run;
    bool service = false;
    // "Show": the window stays open after start instead of going to the tray after a second.
    bool show = false;
};

CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

}  // namespace orvalis::server
