#pragma once

// Network namespaces for tests: a loopback of the test's own, where nothing another program runs can
// take its ports or see its traffic, and where nothing leaves the machine.

#include <string>

namespace orvalis::testing {

// Moves the calling thread, and every thread and process it starts afterwards, into a network
// namespace of its own, with its loopback up or down. False when the system does not allow it
// (it needs root).
bool EnterOwnNetwork(bool loopbackUp);

// Test binaries linked with orvalis_private_resolver run from their start in a network and mount
// namespace of their own: loopback only, and /etc/resolv.conf pointing to a resolver of the test's
// on 127.0.0.1:53. Names added with AddResolverName resolve to their address; every other name not
// in /etc/hosts is answered at once as one that does not exist (NXDOMAIN), so no look-up leaves the
// machine or waits for a server that is not there. Returns "" when that resolver answers, otherwise
// why it does not.
std::string PrivateResolverProblem();

// Lets the private resolver answer `name` with the IPv4 address `address` ("127.0.0.62").
void AddResolverName(const std::string& name, const std::string& address);

}  // namespace orvalis::testing
