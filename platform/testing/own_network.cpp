/*
 * Moves the calling thread into a new network namespace with unshare(), and if asked, raises that
 * namespace's loopback, which starts down, by setting IFF_UP through ioctls on a datagram socket.
 */
#include "platform/testing/own_network.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace orvalis::testing {

bool EnterOwnNetwork(bool loopbackUp) {
    if (::unshare(CLONE_NEWNET) != 0) {
        return false;
    }
    if (!loopbackUp) {
        return true;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    // The flags are read first so that only IFF_UP is added; if the read failed, the set is
    // skipped and false is returned.
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up;
}

}  // namespace orvalis::testing
