#include "platform/sink/message_sink.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

namespace orvalis::sink {
namespace {

// A recursive mutex so that a handler may itself report (or swap the handler) without
// deadlocking; reports from other threads still wait for the current one to finish.
std::recursive_mutex& SinkMutex() {
    static std::recursive_mutex m;
    return m;
}

Handler& CurrentHandler() {
    static Handler h;
    return h;
}

void WriteToStderr(const Message& m) {
    std::string line;
    if (!m.caption.empty()) {
        line += m.caption;
        line += ": ";
    }
    line += m.text;
    if (line.empty() || line.back() != '\n') {
        line += '\n';
    }
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

Handler SetHandler(Handler handler) {
    std::lock_guard lock(SinkMutex());
    return std::exchange(CurrentHandler(), std::move(handler));
}

void Report(std::string_view text, std::string_view caption, Severity severity) {
    Message m{std::string(text), std::string(caption), severity};
    std::lock_guard lock(SinkMutex());
    // Copy the handler: it may replace itself while it runs.
    Handler h = CurrentHandler();
    if (h) {
        h(m);
    } else {
        WriteToStderr(m);
    }
}

struct Capture::State {
    mutable std::mutex mutex;
    std::vector<Message> messages;
};

Capture::Capture() : state_(new State) {
    State* s = state_;
    previous_ = SetHandler([s](const Message& m) {
        std::lock_guard lock(s->mutex);
        s->messages.push_back(m);
    });
}

Capture::~Capture() {
    SetHandler(std::move(previous_));
    delete state_;
}

std::vector<Message> Capture::Messages() const {
    std::lock_guard lock(state_->mutex);
    return state_->messages;
}

std::vector<std::string> Capture::Texts() const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::string> out;
    out.reserve(state_->messages.size());
    for (const auto& m : state_->messages) {
        out.push_back(m.text);
    }
    return out;
}

void Capture::Clear() {
    std::lock_guard lock(state_->mutex);
    state_->messages.clear();
}

}  // namespace orvalis::sink
