#pragma once

// Who holds a local port: read from the kernel's socket tables (/proc/net) and the open files of
// every process, so that a test needing a fixed port can say in one line what is in its way.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace orvalis::testing {

enum class Transport { Udp, Tcp };

struct PortUser {
    pid_t pid = 0;        // 0 when no process of this namespace that we may look into has it open
    std::string program;  // the process's name (/proc/<pid>/comm), empty when pid is 0
    std::string local;    // the socket's local address as the kernel shows it, "0.0.0.0:162"
};

// The sockets bound to `port` (TCP: listening) that a socket on `address` ("127.0.0.5", or
// "0.0.0.0" for every address) would clash with, with the processes holding them.
std::vector<PortUser> PortUsers(Transport transport, const std::string& address, std::uint16_t port);

// "" when the port is free for `address`; otherwise one line naming the port and its holders:
// "UDP port 162 (for 0.0.0.0) is taken: 0.0.0.0:162 held by snmptrapd (pid 812)".
std::string PortTaken(Transport transport, const std::string& address, std::uint16_t port);

// The same for `count` ports from `first` on: "" when all are free, otherwise the line of the
// first one taken.
std::string PortsTaken(Transport transport, const std::string& address, std::uint16_t first, int count);

// For a test that needs fixed ports: throws std::runtime_error with the line above when one is
// taken, so that the test fails with that line instead of a puzzling failure further on.
void RequirePortsFree(Transport transport, const std::string& address, std::uint16_t first, int count = 1);

// Whether this process itself holds a socket bound to `port`.
bool HeldByThisProcess(Transport transport, std::uint16_t port);

}  // namespace orvalis::testing
