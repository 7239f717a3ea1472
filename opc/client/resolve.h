#pragma once
// Reaching a host: name resolution and a TCP connect, both bounded by a deadline, so that an
// unknown name or a silent host never holds a caller for longer than it asked.

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/com/hresult.h"

namespace orvalis::opc::client {

// A connected, blocking TCP socket in *fd, or a failure (OPCCLIENT_E_HOSTNOTFOUND,
// OPCCLIENT_E_UNAVAILABLE, OPCCLIENT_E_TIMEOUT) with its reason in words.
HRESULT ConnectTcp(const std::string& host, std::uint16_t port,
                   std::chrono::steady_clock::time_point deadline, int* fd, std::string* error);

}  // namespace orvalis::opc::client
