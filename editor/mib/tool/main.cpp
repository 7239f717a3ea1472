// orvalis-mib: the MIB compiler on the command line. Its --address reaches the device through the
// OPC server's control interface, as the editor's template generator does.

#include <iostream>

#include "editor/mib/tool/mib_tool.h"
#include "editor/templates/server_device.h"

namespace {

// Adapts the OPC server connection to DeviceQueries for the --address option. It owns the
// connection that its queries were built from.
class ServerDevice : public orvalis::mib::DeviceQueries {
  public:
    ServerDevice(std::unique_ptr<orvalis::templates::ServerConnection> connection,
                 const orvalis::mib::DeviceTarget& target)
        : connection_(std::move(connection)),
          queries_(connection_->Get(), target.address, target.community, target.version == 1 ? 0 : 1) {}
    orvalis::mib::ColumnWalk WalkColumn(const std::string& columnOid) override {
        return queries_.WalkColumn(columnOid);
    }

  private:
    std::unique_ptr<orvalis::templates::ServerConnection> connection_;
    orvalis::templates::ServerDeviceQueries queries_;
};

}  // namespace

// The program name argv[0] is dropped, because RunMibTool expects only the command and its
// arguments.
int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    auto open = [](const orvalis::mib::DeviceTarget& target,
                   std::string* error) -> std::unique_ptr<orvalis::mib::DeviceQueries> {
        auto connection = orvalis::templates::ServerConnection::Open("orvalis-mib", error);
        // Open has already filled *error, so the null return passes that message to RunMibTool.
        if (!connection)
            return nullptr;
        return std::make_unique<ServerDevice>(std::move(connection), target);
    };
    return orvalis::mib::RunMibTool(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr,
                                    open);
}
