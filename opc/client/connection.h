#pragma once
// Creating a connection to an OPC server: the object behind IOPCServer, reached over OPC UA
// (opc.tcp, security None, anonymous) on this computer or another.
//
// The returned server object keeps one session. When the server goes away (stopped,
// restarted, network gone) the connection reports OPC_STATUS_COMM_FAULT in GetStatus, gives
// every active item of every advised group one data change with quality
// OPC_QUALITY_COMM_FAILURE, and reconnects in the background; once the server answers again
// its groups and items are created anew and values resume without anything asked of the
// caller (server and client handles stay as they were). Calls made meanwhile fail at once
// with RPC_E_DISCONNECTED rather than waiting.

#include <chrono>
#include <cstdint>
#include <string>

#include "opc/client/opc_da.h"

namespace orvalis::opc::client {

// Connection failures, as DCOM would report them for an unreachable computer.
// The host name does not resolve (HRESULT_FROM_WIN32(WSAHOST_NOT_FOUND)).
constexpr HRESULT OPCCLIENT_E_HOSTNOTFOUND = MakeHr(0x80072AF9);
// Nothing answers at the address and port, or it refused (RPC_S_SERVER_UNAVAILABLE).
constexpr HRESULT OPCCLIENT_E_UNAVAILABLE = MakeHr(0x800706BA);
// It did not answer within the connect time-out (HRESULT_FROM_WIN32(ERROR_TIMEOUT)).
constexpr HRESULT OPCCLIENT_E_TIMEOUT = MakeHr(0x800705B4);
// Something answered, but not as an OPC UA server does (a protocol error or a refused session).
constexpr HRESULT OPCCLIENT_E_PROTOCOL = MakeHr(0x80010105);  // RPC_E_SERVERFAULT

// The location that means this computer.
inline constexpr const char* kLocalLocation = "127.0.0.1";
inline constexpr std::uint16_t kDefaultPort = 4840;

struct ServerConnectionOptions {
    // "127.0.0.1" for this computer; otherwise any host name or address. A full endpoint URL
    // ("opc.tcp://host:port[/path]") is taken as it is and its port wins over `port`.
    std::string location = kLocalLocation;
    std::uint16_t port = kDefaultPort;
    // Name resolution, TCP connect and the session's opening together.
    std::chrono::milliseconds connectTimeout{3000};
    // Any one request once connected; a server that stops answering counts as gone.
    std::chrono::milliseconds requestTimeout{10000};
    // Pause between attempts while reconnecting.
    std::chrono::milliseconds reconnectInterval{1000};
    // Namespace index of item ids that are plain text (the NodeIds' string identifiers).
    std::uint16_t itemNamespace = 1;
    // Shown to the server as the session's name.
    std::string sessionName = "glasspane";
};

// Connects (blocking at most about connectTimeout) and hands back the server object with one
// reference. On failure *ppServer is null and *pErrorText, when given, says what went wrong in
// words (the host name that did not resolve, the address that refused).
HRESULT CreateOpcServerConnection(const ServerConnectionOptions& options, IOPCServer** ppServer,
                                  std::string* pErrorText = nullptr);

// "opc.tcp://host:port" for a location and port as above.
std::string EndpointUrlFor(const std::string& location, std::uint16_t port);

// The port OPC UA servers of the suite listen on: the string value "OpcUaPort" of the suite
// key under HKEY_LOCAL_MACHINE (the server's own setting), default 4840.
std::uint16_t ServerPortSetting();

}  // namespace orvalis::opc::client
