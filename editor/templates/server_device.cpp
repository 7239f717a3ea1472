/*
 * Turns the MIB compiler's column queries into fnSnmpUtil walks through the server's control
 * interface, and opens that interface for callers without one. Open connects under a client name
 * that the destructor uses again to disconnect, when the owning unique_ptr goes.
 */
#include "editor/templates/server_device.h"

#include <cstdio>

#include "editor/mib/mib_texts.h"
#include "editor/templates/snmp_util.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "server/server_interface.h"

namespace orvalis::templates {

ServerDeviceQueries::ServerDeviceQueries(IServerInterface* server, std::string address, std::string community,
                                         LONG snmpVersion, const std::atomic<bool>* stop)
    : server_(server),
      address_(std::move(address)),
      community_(std::move(community)),
      version_(snmpVersion),
      stop_(stop) {}

mib::ColumnWalk ServerDeviceQueries::WalkColumn(const std::string& columnOid) {
    mib::ColumnWalk walk;
    SnmpUtilResults results;
    // The stop flag is passed through, so a Cancel ends the walk with the rows gathered so far.
    if (fnSnmpUtil(server_, kSnmpWalkColumn, address_, community_, columnOid, version_, &results, nullptr,
                   stop_)) {
        walk.rows = std::move(results.rows);
        return walk;
    }
    // The failure text tells a silent agent, named by its address, from one that answered with an
    // error code, going by SnmpUtilResults::answered.
    walk.ok = false;
    walk.message = results.answered ? mib::FormatInt(mib::texts::kSnmpUtilFailed, results.error)
                                    : mib::Format(mib::texts::kNoAgent, {address_});
    return walk;
}

std::unique_ptr<ServerConnection> ServerConnection::Open(const std::string& clientName, std::string* error) {
    orvalis::server::ServerInterfaceDescription();
    ComPtr<IServerInterface> server;
    const HRESULT hr =
        CoCreateInstance(CLSID_KestrelServerInterface, CLSCTX_LOCAL_SERVER, IID_IServerInterface, &server);
    // A success code with a null pointer counts as a failure too; the hr goes into the text in
    // hex.
    if (FAILED(hr) || !server) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "The OPC server's control interface could not be reached (hr=0x%08X); is lumabridge "
                      "registered (lumabridge /RegServer)?",
                      static_cast<unsigned>(hr));
        *error = text;
        return nullptr;
    }
    server->Connect(Bstr(clientName));
    return std::unique_ptr<ServerConnection>(new ServerConnection(std::move(server), clientName));
}

ServerConnection::~ServerConnection() {
    server_->Disconnect(Bstr(name_));
}

}  // namespace orvalis::templates
