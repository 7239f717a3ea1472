// The Orvalis server as the benchmark measures it, in a process of its own: the OPC callback built
// from the configuration in the registry's data folder, with the store, the engine and the network
// search created by ProgID, and the toolkit serving it on a free port of 127.0.0.1.
//
// Speaks in lines on standard input and output:
//   out "ready <port> <initialize ms> <initialize CPU ms> <items> <heap> <rss> <heap> <rss>", the
//       heap in use and the resident size before Initialize and after it;
//   in "stats" -> out "stats <heap> <rss>", and into the log (standard error) where the resident
//       memory is: the allocator's arenas and the largest mappings;
//   end of input: the server stops and the process ends.

#include "serve.h"

#include <malloc.h>
#include <signal.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "opc/toolkit/tk_server.h"
#include "server/opc_server_callback.h"
#include "server/process_memory.h"

namespace orvalis::bench {
namespace {

std::size_t HeapInUse() {
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

std::size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Initialize runs on the calling thread; the engine's threads it starts do not count.
double ThreadCpuMs() {
    timespec used{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return double(used.tv_sec) * 1e3 + double(used.tv_nsec) * 1e-6;
}

// Resident kB by mapping (the file, [heap], [stack], or anonymous), largest first, to stderr.
void LogResidentMappings() {
    std::ifstream smaps("/proc/self/smaps");
    std::map<std::string, std::size_t> residentKb;
    std::size_t anonymousMappings = 0;
    std::string name;
    for (std::string line; std::getline(smaps, line);) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first.find('-') != std::string::npos && first.back() != ':') {
            std::string perms, offset, device, inode;
            words >> perms >> offset >> device >> inode;
            name.clear();
            std::getline(words >> std::ws, name);
            if (name.empty()) {
                // Grouped by size: thread stacks, the allocator's arenas and large blocks differ.
                const std::size_t dash = first.find('-');
                const std::size_t kb = (std::stoull(first.substr(dash + 1), nullptr, 16) -
                                        std::stoull(first.substr(0, dash), nullptr, 16)) /
                                       1024;
                name = "[anonymous " + std::to_string(kb) + " kB]";
                ++anonymousMappings;
            }
        } else if (first == "Rss:") {
            std::size_t kb = 0;
            words >> kb;
            residentKb[name] += kb;
        }
    }
    std::vector<std::pair<std::size_t, std::string>> largest;
    for (const auto& [mapping, kb] : residentKb)
        largest.emplace_back(kb, mapping);
    std::sort(largest.rbegin(), largest.rend());
    std::fprintf(stderr, "resident by mapping (%zu anonymous mappings):\n", anonymousMappings);
    for (std::size_t i = 0; i < largest.size() && i < 16; ++i)
        std::fprintf(stderr, "  %8zu kB %s\n", largest[i].first, largest[i].second.c_str());
    const struct mallinfo2 info = ::mallinfo2();
    std::fprintf(stderr, "allocator: in use %zu, free in arenas %zu, arena bytes %zu, mapped %zu\n",
                 info.uordblks, info.fordblks, info.arena, info.hblkhd);
}

void Say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace

int ServeMain() {
    // As the server program starts: before anything allocates or starts a thread.
    server::SetUpProcessMemory();
    // Never outlive the benchmark, even when it is killed.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() == 1) {
        return 1;
    }
    const std::size_t heapBefore = HeapInUse();
    const std::size_t rssBefore = ResidentBytes();

    server::COPCServerCallback callback;
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ThreadCpuMs();
    const HRESULT initialized = callback.Initialize();
    const double initializeCpuMs = ThreadCpuMs() - cpuStart;
    const double initializeMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (FAILED(initialized)) {
        Say("error Initialize failed");
        return 1;
    }
    const std::size_t heapLoaded = HeapInUse();
    const std::size_t rssLoaded = ResidentBytes();

    CTKServerInterface toolkit;
    opc::server::Settings settings;
    settings.bindAddress = "127.0.0.1";
    settings.port = 0;
    settings.hostName = "127.0.0.1";
    toolkit.SetSettings(settings);
    if (!toolkit.Initialize(nullptr, GUID_NULL, "Orvalis")) {
        Say("error the toolkit did not start");
        return 1;
    }
    toolkit.SetCallbackObject(&callback);
    toolkit.SetStatus(OPC_STATUS_RUNNING);
    char ready[256];
    std::snprintf(ready, sizeof ready, "ready %u %.1f %.1f %zu %zu %zu %zu %zu", unsigned{toolkit.GetPort()},
                  initializeMs, initializeCpuMs, callback.Tree().ItemCount(), heapBefore, rssBefore,
                  heapLoaded, rssLoaded);
    Say(ready);

    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "stats") {
            Say("stats " + std::to_string(HeapInUse()) + " " + std::to_string(ResidentBytes()));
            LogResidentMappings();
        }
    }
    toolkit.Uninitialize();
    return 0;
}

}  // namespace orvalis::bench
