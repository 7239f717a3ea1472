/*
 * Reads the kernel's socket tables (IPv4 and IPv6) into Socket records and keeps those that clash
 * with a port and address. It finds their processes by matching socket inodes against the
 * /proc/<pid>/fd links. That scan of every process runs at most once per query, and only when some
 * socket matches. PortTaken turns the holders into one line, which PortsTaken and RequirePortsFree
 * reuse. HeldByThisProcess compares inodes with /proc/self/fd only.
 */
#include "platform/testing/port_holder.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace orvalis::testing {
namespace {

namespace fs = std::filesystem;

// One row of a socket table: the local address as text, whether that address is all zeros, the
// port in host order, and the inode that links the socket to a process's descriptor.
struct Socket {
    std::string address;  // dotted IPv4, or IPv6 text
    bool wildcard = false;
    std::uint16_t port = 0;
    unsigned long inode = 0;
};

// The kernel prints each 32-bit word of an address as the hexadecimal of its value in host order.
std::string AddressText(const std::string& hex, bool* wildcard) {
    *wildcard = hex.find_first_not_of('0') == std::string::npos;
    unsigned char bytes[16]{};
    const std::size_t words = hex.size() / 8;
    for (std::size_t i = 0; i < words && i < 4; ++i) {
        const auto word = static_cast<std::uint32_t>(std::stoul(hex.substr(i * 8, 8), nullptr, 16));
        std::memcpy(bytes + i * 4, &word, 4);
    }
    char text[INET6_ADDRSTRLEN] = {};
    if (words == 1) {
        ::inet_ntop(AF_INET, bytes, text, sizeof text);
    } else {
        // IPv4-mapped IPv6 addresses (::ffff:a.b.c.d) are shown as dotted IPv4, so sockets in
        // tcp6/udp6 match an IPv4 address text.
        static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        if (std::memcmp(bytes, mapped, 12) == 0) {
            ::inet_ntop(AF_INET, bytes + 12, text, sizeof text);
        } else {
            ::inet_ntop(AF_INET6, bytes, text, sizeof text);
        }
    }
    return text;
}

std::vector<Socket> Sockets(Transport transport) {
    std::vector<Socket> sockets;
    const bool tcp = transport == Transport::Tcp;
    const std::array<const char*, 2> tables =
        tcp ? std::array<const char*, 2>{"/proc/net/tcp", "/proc/net/tcp6"}
            : std::array<const char*, 2>{"/proc/net/udp", "/proc/net/udp6"};
    for (const char* table : tables) {
        std::ifstream file(table);
        std::string line;
        std::getline(file, line);  // the column titles
        while (std::getline(file, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
            unsigned long inode = 0;
            // The columns are slot, local address:port, remote, state, queues, timer, retransmits,
            // uid, timeout and inode, all read by whitespace.
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
                inode;
            const auto colon = local.find(':');
            // Rows that fail to parse are skipped. For TCP only listening sockets count; for UDP
            // every bound socket does.
            if (!fields || colon == std::string::npos || (tcp && state != "0A")) {  // 0A: listening
                continue;
            }
            Socket socket;
            socket.address = AddressText(local.substr(0, colon), &socket.wildcard);
            // The port is hexadecimal, so "00A2" gives 162.
            socket.port = static_cast<std::uint16_t>(std::stoul(local.substr(colon + 1), nullptr, 16));
            socket.inode = inode;
            sockets.push_back(socket);
        }
    }
    return sockets;
}

// Socket inode → process, from the open files of every process we may look into.
std::map<unsigned long, pid_t> SocketOwners() {
    std::map<unsigned long, pid_t> owners;
    std::error_code error;
    // With error codes, an unreadable /proc or fd folder, or a process that exits during the scan,
    // adds nothing instead of throwing.
    for (const fs::directory_entry& process : fs::directory_iterator("/proc", error)) {
        const std::string name = process.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::error_code fdError;
        for (const fs::directory_entry& fd : fs::directory_iterator(process.path() / "fd", fdError)) {
            std::error_code linkError;
            const std::string target = fs::read_symlink(fd.path(), linkError).string();
            // For "socket:[12345]", substr(8) is "12345]", and stoul stops at the "]". emplace
            // keeps the first pid found for an inode shared by several processes.
            if (!linkError && target.starts_with("socket:[")) {
                owners.emplace(std::stoul(target.substr(8)), static_cast<pid_t>(std::stol(name)));
            }
        }
    }
    return owners;
}

std::string ProgramName(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(file, name);
    return name;
}

}  // namespace

std::vector<PortUser> PortUsers(Transport transport, const std::string& address, std::uint16_t port) {
    std::vector<PortUser> users;
    std::map<unsigned long, pid_t> owners;
    bool ownersRead = false;
    const bool anyAddress = address == "0.0.0.0";
    for (const Socket& socket : Sockets(transport)) {
        if (socket.port != port || !(socket.wildcard || anyAddress || socket.address == address)) {
            continue;
        }
        // The scan of every process's descriptors is the costly step, so it is skipped when no
        // socket matches.
        if (!ownersRead) {
            owners = SocketOwners();
            ownersRead = true;
        }
        PortUser user;
        // IPv6 addresses are bracketed before the port, giving for example "[::1]:162".
        user.local =
            (socket.address.find(':') != std::string::npos ? "[" + socket.address + "]" : socket.address) +
            ":" + std::to_string(port);
        // The pid stays 0 when no readable descriptor has the inode, for example a socket of
        // another namespace or of a process this one may not inspect.
        if (const auto owner = owners.find(socket.inode); owner != owners.end()) {
            user.pid = owner->second;
            user.program = ProgramName(user.pid);
        }
        users.push_back(user);
    }
    return users;
}

std::string PortTaken(Transport transport, const std::string& address, std::uint16_t port) {
    const std::vector<PortUser> users = PortUsers(transport, address, port);
    if (users.empty()) {
        return {};
    }
    std::string line = std::string(transport == Transport::Udp ? "UDP" : "TCP") + " port " +
                       std::to_string(port) + " (for " + address + ") is taken:";
    // The first holder follows the colon after a space; later ones are separated by ", ".
    const char* separator = " ";
    for (const PortUser& user : users) {
        line += separator + user.local + " held by ";
        line += user.pid != 0 ? user.program + " (pid " + std::to_string(user.pid) + ")"
                              : std::string("a process this test cannot see");
        separator = ", ";
    }
    return line;
}

std::string PortsTaken(Transport transport, const std::string& address, std::uint16_t first, int count) {
    for (int i = 0; i < count; ++i) {
        // The loop stops at the first taken port, so later ports are not checked.
        if (std::string line = PortTaken(transport, address, static_cast<std::uint16_t>(first + i));
            !line.empty()) {
            return line;
        }
    }
    return {};
}

void RequirePortsFree(Transport transport, const std::string& address, std::uint16_t first, int count) {
    if (const std::string line = PortsTaken(transport, address, first, count); !line.empty()) {
        throw std::runtime_error(line);
    }
}

// This goes through Sockets, so for TCP only listening sockets are checked, on any address.
// /proc/self/fd is read again for each socket on the port.
bool HeldByThisProcess(Transport transport, std::uint16_t port) {
    std::error_code error;
    for (const Socket& socket : Sockets(transport)) {
        if (socket.port != port) {
            continue;
        }
        const std::string link = "socket:[" + std::to_string(socket.inode) + "]";
        // If /proc/self/fd cannot be opened, the iterator is empty and that socket does not count.
        for (const fs::directory_entry& fd : fs::directory_iterator("/proc/self/fd", error)) {
            std::error_code linkError;
            if (fs::read_symlink(fd.path(), linkError).string() == link) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace orvalis::testing
