/*
 * Holds the process-wide log and the switchable target that ServerLog writes to. ServerLog hands
 * each message to the installed target if there is one, otherwise to the CServerLog singleton. The
 * singleton stamps each message with the time, writes it to the file and the echo stream, and
 * keeps it in a bounded list that views poll by version or by line number. LogCapture installs a
 * collecting target for its lifetime and restores the previous one when destroyed.
 */
#include "server/server_log.h"

#include <algorithm>
#include <cstdio>

namespace orvalis::server {

namespace {

std::mutex& TargetMutex() {
    static std::mutex mu;
    return mu;
}

LogTarget& Target() {
    static LogTarget target;
    return target;
}

}  // namespace

std::string FormatLogLine(std::string_view text) {
    std::string line = LogTimeText();
    line += ' ';
    line += text;
    return line;
}

CServerLog& CServerLog::Instance() {
    static CServerLog log;
    return log;
}

// Caller must hold m_mutex. m_total counts every line ever added and is never lowered, even when
// the oldest line is dropped or the list is cleared, so the line numbers from Since stay
// consistent.
void CServerLog::AddLineLocked(std::string_view text) {
    std::string line = FormatLogLine(text);
    m_file.WriteLine(line);
    if (m_echo) {
        std::fwrite(line.data(), 1, line.size(), m_echo);
        std::fputc('\n', m_echo);
        std::fflush(m_echo);
    }
    m_lines.push_back(std::move(line));
    ++m_total;
    if (m_lines.size() > kMaxListLines)
        m_lines.pop_front();
    ++m_version;
}

void CServerLog::Log(std::string_view text) {
    std::lock_guard lock(m_mutex);
    if (!m_bWindow) {
        m_pending.emplace_back(text);
    } else {
        for (const std::string& pending : m_pending)
            AddLineLocked(pending);
        m_pending.clear();
        AddLineLocked(text);
    }
    m_file.RollOverIfNeeded();
}

bool CServerLog::OpenFile(const std::string& path) {
    std::lock_guard lock(m_mutex);
    return m_file.Open(path);
}

void CServerLog::CloseFile() {
    std::lock_guard lock(m_mutex);
    m_file.Close();
}

bool CServerLog::HasFile() const {
    std::lock_guard lock(m_mutex);
    return m_file.IsOpen();
}

void CServerLog::SetRollOverBytes(std::uint64_t bytes) {
    std::lock_guard lock(m_mutex);
    m_file.SetRollOverBytes(bytes);
}

void CServerLog::ExpectWindow() {
    std::lock_guard lock(m_mutex);
    m_bWindow = false;
}

void CServerLog::WindowCreated() {
    std::lock_guard lock(m_mutex);
    m_bWindow = true;
    for (const std::string& pending : m_pending)
        AddLineLocked(pending);
    m_pending.clear();
}

void CServerLog::SetEcho(std::FILE* stream) {
    std::lock_guard lock(m_mutex);
    m_echo = stream;
}

std::vector<std::string> CServerLog::Lines() const {
    std::lock_guard lock(m_mutex);
    return {m_lines.begin(), m_lines.end()};
}

std::size_t CServerLog::LineCount() const {
    std::lock_guard lock(m_mutex);
    return m_lines.size();
}

std::uint64_t CServerLog::Version() const {
    std::lock_guard lock(m_mutex);
    return m_version;
}

void CServerLog::Clear() {
    std::lock_guard lock(m_mutex);
    m_lines.clear();
    ++m_version;
}

// Example: with 100,005 lines ever added and 100,000 kept, first is 5. A view that saw 3 gets the
// lines from 5 on, and one that saw 100,005 or more gets nothing.
CServerLog::Changes CServerLog::Since(std::uint64_t seen) const {
    std::lock_guard lock(m_mutex);
    Changes changes;
    changes.total = m_total;
    changes.first = m_total - m_lines.size();
    const std::uint64_t from = std::max(seen, changes.first);
    if (from < m_total)
        changes.added.assign(m_lines.begin() + static_cast<std::ptrdiff_t>(from - changes.first),
                             m_lines.end());
    return changes;
}

void ServerLog(std::string_view text) {
    // The target is copied under the lock and called after the lock is released. A target that
    // logs, or calls SetLogTarget, therefore does not deadlock on the non-recursive mutex, and a
    // target swapped out meanwhile stays alive through the copy.
    LogTarget target;
    {
        std::lock_guard lock(TargetMutex());
        if (Target())
            target = Target();
    }
    if (target)
        target(text);
    else
        CServerLog::Instance().Log(text);
}

void ServerLog(const char* text) {
    // A null pointer is logged as an empty message.
    ServerLog(std::string_view(text ? text : ""));
}

LogTarget SetLogTarget(LogTarget target) {
    std::lock_guard lock(TargetMutex());
    std::swap(Target(), target);
    return target;
}

struct LogCapture::State {
    mutable std::mutex mu;
    std::vector<std::string> lines;
};

LogCapture::LogCapture() : m_state(std::make_shared<State>()) {
    // The lambda holds its own share of the state. A thread that copied this target just before
    // the destructor restored the previous one still appends to live state.
    m_previous = SetLogTarget([state = m_state](std::string_view text) {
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
