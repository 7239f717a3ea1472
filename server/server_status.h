#pragma once
// The texts of the server window beside its log: what is configured, what answers, and who is
// connected; and the question asked before closing the window would cut connected clients off.

#include <string>

#include "server/device_states.h"

namespace orvalis::server {

struct ClientCounts {
    long opc = 0;       // OPC UA clients connected now
    long programs = 0;  // the suite's programs on the control interface (editor, communicator)
};

// "3 devices: 1 up, 1 down, 1 never answered"; "1 device: 1 up".
std::string DeviceCountText(const DeviceCounts& counts);
// "1 item", "10000 items".
std::string ItemCountText(std::size_t items);
// "2 OPC clients", "1 OPC client, 1 suite program".
std::string ClientCountText(const ClientCounts& clients);
// Asked before the window closes (which stops the server); empty when nobody is connected.
std::string StopQuestion(const ClientCounts& clients);

}  // namespace orvalis::server
