/*
 * Creates the server object behind IOPCServer, builds opc.tcp endpoint URLs from a location and a
 * port, and reads the configured port from the registry. Any missing or malformed port setting
 * falls back to kDefaultPort.
 */
#include "opc/client/connection.h"

#include <charconv>

#include "opc/client/server_object.h"
#include "platform/registry/registry.h"

namespace orvalis::opc::client {

HRESULT CreateOpcServerConnection(const ServerConnectionOptions& options, IOPCServer** ppServer,
                                  std::string* pErrorText) {
    if (!ppServer)
        return E_POINTER;
    *ppServer = nullptr;
    std::string error;
    OpcServer* server = nullptr;
    HRESULT hr = OpcServer::Create(options, &server, &error);
    // Only the failure path writes pErrorText; a successful connection leaves the caller's string
    // untouched.
    if (FAILED(hr)) {
        if (pErrorText)
            *pErrorText = error;
        return hr;
    }
    // *ppServer is set only by this QueryInterface; if Create fails it stays null.
    return server->QueryInterface(IID_IOPCServer, reinterpret_cast<void**>(ppServer));
}

std::string EndpointUrlFor(const std::string& location, std::uint16_t port) {
    if (location.rfind("opc.tcp://", 0) == 0)
        return location;
    // An IPv6 address goes in brackets.
    std::string host = location.find(':') != std::string::npos ? "[" + location + "]" : location;
    return "opc.tcp://" + host + ":" + std::to_string(port);
}

std::uint16_t ServerPortSetting() {
    auto key = orvalis::registry::Key::Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quillon\\Orvalis\\3.1");
    if (!key)
        return kDefaultPort;
    auto text = key->GetString("OpcUaPort");
    if (!text || text->empty())
        return kDefaultPort;
    unsigned port = 0;
    auto [p, ec] = std::from_chars(text->data(), text->data() + text->size(), port);
    // The whole text must parse as a number from 1 to 65535. "5000x" stops before the end and
    // "70000" is over the range, so both return 4840.
    if (ec != std::errc() || p != text->data() + text->size() || port == 0 || port > 65535)
        return kDefaultPort;
    return static_cast<std::uint16_t>(port);
}

}  // namespace orvalis::opc::client
