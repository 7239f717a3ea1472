/*
 * Routes engine texts to a single host handler kept in a process-wide sink, queueing them while no
 * handler is set. It also maps ping result codes to report texts. ReportEngineMessage and
 * SetErrorHandler share the sink's mutex, and both call the handler only after releasing it, so a
 * handler may report again without deadlocking on the sink.
 */
#include "engine/engine_messages.h"

#include <deque>
#include <mutex>

#include "snmp/engine_messages.h"

namespace orvalis::engine {
namespace {

struct Sink {
    std::mutex mutex;
    ErrorHandler handler = nullptr;
    std::deque<std::string> queue;
};

// As a function-local static the sink is built on first use, so reports made during other static
// initialisation still find it.
Sink& TheSink() {
    static Sink sink;
    return sink;
}

}  // namespace

void ReportEngineMessage(std::string_view text) {
    Sink& sink = TheSink();
    ErrorHandler handler = nullptr;
    {
        std::lock_guard lock(sink.mutex);
        handler = sink.handler;
        if (handler == nullptr) {
            sink.queue.emplace_back(text);
            return;
        }
    }
    // A string_view need not end in a NUL, so the handler gets a NUL-terminated copy.
    const std::string copy(text);
    handler(copy.c_str());
}

void SetErrorHandler(ErrorHandler handler) {
    Sink& sink = TheSink();
    std::deque<std::string> pending;
    {
        std::lock_guard lock(sink.mutex);
        sink.handler = handler;
        // Setting nullptr keeps whatever is queued, and later texts queue again.
        if (handler == nullptr) {
            return;
        }
        // Queued texts are delivered outside the lock. A text reported meanwhile goes straight to
        // the new handler and can arrive before them.
        pending.swap(sink.queue);
    }
    for (const std::string& text : pending) {
        handler(text.c_str());
    }
}

void InstallEngineMessageSink() {
    snmp::SetMessageHandler([](const std::string& text) { ReportEngineMessage(text); });
}

std::size_t QueuedMessageCount() {
    std::lock_guard lock(TheSink().mutex);
    return TheSink().queue.size();
}

// Codes 1 to 9, 1000, 2000 and 3000 have their own texts; any other code gets the generic
// unknown-error text.
const char* PingResultText(int code) {
    switch (code) {
        case 1:
            return "CDatabase::GetPingResults:  Bad IP address!";
        case 2:
            return "CDatabase::GetPingResults:  Unknown exception!";
        case 3:
            return "CDatabase::GetPingResults:  Ping.Wait() failed!";
        case 4:
            return "CDatabase::GetPingResults:  Ping Engine unable to initialize TCP/IP protocol stack!";
        case 5:
            return "CDatabase::GetPingResults:  Ping Engine cannot create Event object!";
        case 6:
            return "CDatabase::GetPingResults:  Another Ping Engine is already active!";
        case 7:
            return "CDatabase::GetPingResults:  ICMP protocol is not available!";
        case 8:
            return "CDatabase::GetPingResults:  Ping Engine cannot create IP socket!";
        case 9:
            return "CDatabase::GetPingResults:  Unknown error creating Ping Engine!";
        case 1000:
            return "Network Search error:  Invalid Ping Parameters.";
        case 2000:
            return "Network Search error:  Ping busy.";
        case 3000:
            return "Network Search error:  Error starting ping thread.";
        default:
            return "CDatabase::GetPingResults:  Unknown error!";
    }
}

const sync::TimeoutSink& LockTimeoutSink() {
    // Built once and shared by every lock that is given it, forwarding time-out texts into
    // ReportEngineMessage.
    static const sync::TimeoutSink sink = [](const std::string& text) { ReportEngineMessage(text); };
    return sink;
}

}  // namespace orvalis::engine
