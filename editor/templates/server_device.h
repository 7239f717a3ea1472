#pragma once
// The device as the MIB compiler queries it during a generation: table columns walked with
// fnSnmpUtil through the OPC server's control interface; and the connection to that interface for
// programs that have none yet (orvalis-mib).

#include <memory>
#include <string>

#include "editor/mib/compiler.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"
#include "server/server_interface.h"

namespace orvalis::templates {

class ServerDeviceQueries : public mib::DeviceQueries {
  public:
    // stop: a walk under way ends early once it is set (Cancel).
    ServerDeviceQueries(IServerInterface* server, std::string address, std::string community,
                        LONG snmpVersion, const std::atomic<bool>* stop = nullptr);
    mib::ColumnWalk WalkColumn(const std::string& columnOid) override;

  private:
    IServerInterface* server_;
    std::string address_;
    std::string community_;
    LONG version_;
    const std::atomic<bool>* stop_;
};

// The server's control interface, connected under a client name and disconnected when this ends.
class ServerConnection {
  public:
    // Creates the interface (starting the registered server when none runs) and connects. Null,
    // with the reason in *error, when that fails.
    static std::unique_ptr<ServerConnection> Open(const std::string& clientName, std::string* error);
    ~ServerConnection();
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;
    IServerInterface* Get() const { return server_.Get(); }

  private:
    ServerConnection(ComPtr<IServerInterface> server, std::string name)
        : server_(std::move(server)), name_(std::move(name)) {}
    ComPtr<IServerInterface> server_;
    std::string name_;
};

}  // namespace orvalis::templates
