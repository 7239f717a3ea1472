/*
 * Resolves a host name to its first IPv4 address with getaddrinfo, asking only for AF_INET
 * datagram results. On failure it picks a fixed text from getaddrinfo's code (and errno for
 * EAI_SYSTEM), returns it through `text` and also reports it, with the name, through
 * ReportMessage.
 */
#include "snmp/host_lookup.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "snmp/engine_messages.h"

namespace orvalis::snmp {

const char* HostLookupErrorText(int gaiError, int systemError) {
    // The texts users know from the Windows resolver, matched to the nearest getaddrinfo failure.
    switch (gaiError) {
        case EAI_NONAME:
            return "Authoritative Answer Host not found.";
        case EAI_AGAIN:
            return "Non-Authoritative Host not found, or SERVERFAIL.";
        case EAI_FAIL:
            return "Non recoverable errors, FORMERR, REFUSED, NOTIMP.";
#ifdef EAI_NODATA
        case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
        case EAI_ADDRFAMILY:
#endif
            return "Valid name, no data record of requested type.";
        // EAI_SYSTEM means the real cause is in errno, which the caller captured just after the
        // lookup.
        case EAI_SYSTEM:
            switch (systemError) {
                case EINTR:
                    return "The (blocking) call was canceled via WSACancelBlockingCall.";
                case EINPROGRESS:
                    return "A blocking Windows Sockets operation is in progress.";
                case ENETDOWN:
                    return "The Windows Sockets implementation has detected that the network subsystem has "
                           "failed.";
                default:
                    return "Unknown failure.";
            }
        default:
            return "Unknown failure.";
    }
}

int GetIpForHostName(std::string_view name, IpAddress& address, std::string& text) {
    const std::string host(name);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    // An embedded zero byte would silently shorten the name; treat it as a name that does not exist.
    int rc = host.find('\0') == std::string::npos ? ::getaddrinfo(host.c_str(), nullptr, &hints, &found)
                                                  : EAI_NONAME;
    // Read at once, before later calls can overwrite errno; only used when the code is EAI_SYSTEM.
    const int systemError = errno;
    // A success that returns no entries is treated like a name that does not exist.
    if (rc == 0 && found == nullptr) {
        rc = EAI_NONAME;
    }
    if (rc != 0) {
        text = HostLookupErrorText(rc, systemError);
        ReportMessage(FormatText("Winsock2::GetIpForHostName:  gethostbyname for hostname '%s' failed:  %s",
                                 host.c_str(), text.c_str()));
        return -1;
    }
    // The AF_INET hint means ai_addr is a sockaddr_in; its 4 address bytes, in network order, go
    // into `address`.
    const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    std::memcpy(address.data(), &in->sin_addr, 4);
    ::freeaddrinfo(found);
    text.clear();
    return 0;
}

}  // namespace orvalis::snmp
