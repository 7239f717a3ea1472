// opcwatch: a small OPC UA client that shows what an HMI would see. It connects to a server,
// finds every variable below the given folders (all of namespace 1 when none is named), and
// prints each one's value and status every two seconds until Ctrl-C.
//
//   opcwatch [--host H] [--port P] [--seconds N] [FOLDER...]

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "opc/loadclient/client.h"
#include "opc/ua/status.h"

namespace {

using namespace orvalis::opc;
using B = ua::BuiltinType;

// Set only by OnSignal and polled by the read loop and its sleep. A volatile sig_atomic_t is the
// type a signal handler may portably write.
volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) {
    g_stop = 1;
}

constexpr std::uint32_t kBrowseResponse = 530, kReadResponse = 634;
constexpr std::int32_t kVariable = 2;

// Signed integer types all print through the variant's i member and unsigned ones through u.
// Strings are quoted, and any other type prints as its numeric type code.
std::string ValueText(const ua::DataValue& d) {
    if (!d.hasValue)
        return "(none)";
    const ua::Variant& v = d.value;
    switch (v.type) {
        case B::Boolean:
            return v.b ? "true" : "false";
        case B::SByte:
        case B::Int16:
        case B::Int32:
        case B::Int64:
            return std::to_string(v.i);
        case B::Byte:
        case B::UInt16:
        case B::UInt32:
        case B::UInt64:
            return std::to_string(v.u);
        case B::Float:
            return std::to_string(v.f);
        case B::Double:
            return std::to_string(v.d);
        case B::String:
            return "\"" + v.s + "\"";
        case B::Null:
            return "(null)";
        default:
            return "(type " + std::to_string(static_cast<int>(v.type)) + ")";
    }
}

std::string StatusText(ua::StatusCode s) {
    if (s == ua::status::Good)
        return "Good";
    if (s == ua::status::BadCommunicationError)
        return "BadCommunicationError";
    if (s == ua::status::BadWaitingForInitialData)
        return "BadWaitingForInitialData";
    // Any other code is labelled by its top bit, set meaning Bad and clear meaning Uncertain,
    // followed by all 32 bits in hex. The longest text, "Uncertain 0x" plus 8 digits, is 20
    // characters and fits.
    char text[32];
    std::snprintf(text, sizeof text, "%s 0x%08X", (s & 0x80000000u) ? "Bad" : "Uncertain", s);
    return text;
}

// The variables below a node, depth first.
void Collect(loadclient::Client& client, const ua::NodeId& node, int depth,
             std::vector<ua::NodeId>* variables) {
    // Starting from depth 0, folders are browsed down to depth 8. A folder met there is passed
    // depth 9 and returns at once, so nothing below it is collected.
    if (depth > 8)
        return;
    ua::BrowseRequest request;
    ua::BrowseDescription d;
    d.nodeId = node;
    d.referenceTypeId = ua::NodeId(0, 33);  // hierarchical references
    d.includeSubtypes = true;
    d.resultMask = 0x3F;
    request.nodesToBrowse.push_back(d);
    ua::BrowseResponse response;
    // A failed call or empty result ends only this branch; the other branches are still collected.
    if (!client.Call(request, response, kBrowseResponse) || response.results.empty())
        return;
    for (const auto& r : response.results[0].references) {
        // Only forward references into namespace 1 count, so back references and nodes of other
        // namespaces are neither listed nor walked.
        if (!r.isForward || r.nodeId.nodeId.ns != 1)
            continue;
        if (r.nodeClass == kVariable)
            variables->push_back(r.nodeId.nodeId);
        else
            Collect(client, r.nodeId.nodeId, depth + 1, variables);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string host = "127.0.0.1";
    int port = 4840;
    int seconds = 0;
    std::vector<std::string> folders;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option with its value missing, such as a trailing --port, falls through to the dash
        // check and prints the usage. atoi turns a non-number into 0, so a bad --seconds value
        // runs until a signal.
        if (a == "--host" && i + 1 < argc)
            host = argv[++i];
        else if (a == "--port" && i + 1 < argc)
            port = std::atoi(argv[++i]);
        else if (a == "--seconds" && i + 1 < argc)
            seconds = std::atoi(argv[++i]);
        else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "usage: opcwatch [--host H] [--port P] [--seconds N] [FOLDER...]\n");
            return 2;
        } else
            folders.push_back(a);
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    loadclient::Client client;
    if (!client.Connect(host, static_cast<std::uint16_t>(port)) || !client.OpenSession()) {
        std::fprintf(stderr, "opcwatch: no OPC UA server answers at opc.tcp://%s:%d\n", host.c_str(), port);
        return 1;
    }
    std::vector<ua::NodeId> variables;
    if (folders.empty())
        Collect(client, ua::NodeId(0, 85), 0, &variables);
    for (const auto& f : folders)
        Collect(client, ua::NodeId(1, f), 0, &variables);
    std::printf("opcwatch: %zu items at opc.tcp://%s:%d\n", variables.size(), host.c_str(), port);

    const std::time_t start = std::time(nullptr);
    // With --seconds 5, reads start at about 0, 2 and 4 seconds, and the loop ends at the check
    // near 6; a value of 0 means no limit.
    while (!g_stop && (seconds == 0 || std::time(nullptr) - start < seconds)) {
        ua::ReadRequest read;
        read.maxAge = 1000;  // what the server's last refresh holds, as an HMI polls
        read.timestampsToReturn = 0;
        // The request is rebuilt each round in the collected order, so result i pairs with
        // variables[i] when printing.
        for (const auto& id : variables)
            read.nodesToRead.push_back(ua::ReadValueId{id, 13, {}, {}});
        ua::ReadResponse result;
        if (read.nodesToRead.empty() || !client.Call(read, result, kReadResponse)) {
            std::fprintf(stderr, "opcwatch: the server stopped answering\n");
            return 1;
        }
        char stamp[16];
        const std::time_t now = std::time(nullptr);
        std::strftime(stamp, sizeof stamp, "%H:%M:%S", std::localtime(&now));
        std::printf("---- %s\n", stamp);
        // The loop is bounded by both sizes, so a short response prints only the rows it has
        // results for.
        for (std::size_t i = 0; i < variables.size() && i < result.results.size(); ++i)
            std::printf("  %-40s %-28s %s\n", variables[i].text.c_str(), ValueText(result.results[i]).c_str(),
                        StatusText(result.results[i].status).c_str());
        std::fflush(stdout);
        // Twenty 100 ms naps make the two-second period while letting Ctrl-C end the wait within
        // about 100 ms.
        for (int t = 0; t < 20 && !g_stop; ++t)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    client.Close();
    return 0;
}
