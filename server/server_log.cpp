#include "server/server_log.h"

#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>

namespace orvalis::server {

namespace {

std::mutex& LogMutex() {
    static std::mutex mu;
    return mu;
}

void WriteToStandardError(std::string_view text) {
    std::string line = FormatLogLine(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

LogTarget& Target() {
    static LogTarget target = WriteToStandardError;
    return target;
}

}  // namespace

std::string FormatLogLine(std::string_view text) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%m/%d/%y %H:%M:%S", &local);
    std::string line(stamp);
    line += ' ';
    line += text;
    return line;
}

void ServerLog(std::string_view text) {
    std::lock_guard lock(LogMutex());
    if (Target())
        Target()(text);
}

void ServerLog(const char* text) {
    ServerLog(std::string_view(text ? text : ""));
}

LogTarget SetLogTarget(LogTarget target) {
    std::lock_guard lock(LogMutex());
    std::swap(Target(), target);
    return target;
}

struct LogCapture::State {
    mutable std::mutex mu;
    std::vector<std::string> lines;
};

LogCapture::LogCapture() : m_state(std::make_unique<State>()) {
    State* state = m_state.get();
    m_previous = SetLogTarget([state](std::string_view text) {
        std::lock_guard lock(state->mu);
        state->lines.emplace_back(text);
    });
}

LogCapture::~LogCapture() {
    SetLogTarget(std::move(m_previous));
}

std::vector<std::string> LogCapture::Lines() const {
    std::lock_guard lock(m_state->mu);
    return m_state->lines;
}

int LogCapture::Count(std::string_view text) const {
    std::lock_guard lock(m_state->mu);
    int n = 0;
    for (const auto& line : m_state->lines)
        n += line == text ? 1 : 0;
    return n;
}

bool LogCapture::Contains(std::string_view fragment) const {
    std::lock_guard lock(m_state->mu);
    for (const auto& line : m_state->lines)
        if (line.find(fragment) != std::string::npos)
            return true;
    return false;
}

void LogCapture::Clear() {
    std::lock_guard lock(m_state->mu);
    m_state->lines.clear();
}

}  // namespace orvalis::server
