// The Orvalis server as the benchmark measures it, in a process of its own: the OPC callback built
// from the configuration in the registry's data folder, with the store, the engine and the network
// search created by ProgID, and the toolkit serving it on a free port of 127.0.0.1.
//
// Speaks in lines on standard input and output:
//   out "ready <port> <initialize ms> <initialize CPU ms> <items> <heap> <rss> <heap> <rss>", the
//       heap in use and the resident size before Initialize and after it;
//   in "stats" -> out "stats <heap> <rss>";
//   end of input: the server stops and the process ends.

#include "serve.h"

#include <malloc.h>
#include <signal.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "opc/toolkit/tk_server.h"
#include "server/opc_server_callback.h"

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

void Say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace

int ServeMain() {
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
        }
    }
    toolkit.Uninitialize();
    return 0;
}

}  // namespace orvalis::bench
