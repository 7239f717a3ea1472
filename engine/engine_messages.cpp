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
    const std::string copy(text);
    handler(copy.c_str());
}

void SetErrorHandler(ErrorHandler handler) {
    Sink& sink = TheSink();
    std::deque<std::string> pending;
    {
        std::lock_guard lock(sink.mutex);
        sink.handler = handler;
        if (handler == nullptr) {
            return;
        }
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

}  // namespace orvalis::engine
