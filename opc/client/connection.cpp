#include "opc/client/connection.h"

namespace orvalis::opc::client {

HRESULT CreateOpcServerConnection(const ServerConnectionOptions& options, IOPCServer** ppServer,
                                  std::string* pErrorText) {
    if (ppServer)
        *ppServer = nullptr;
    if (pErrorText)
        *pErrorText = "not available yet";
    return E_NOTIMPL;
}

std::string EndpointUrlFor(const std::string& location, std::uint16_t port) {
    if (location.rfind("opc.tcp://", 0) == 0)
        return location;
    return "opc.tcp://" + location + ":" + std::to_string(port);
}

std::uint16_t ServerPortSetting() {
    return kDefaultPort;
}

}  // namespace orvalis::opc::client
