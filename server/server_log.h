#pragma once
// The server log: one function that every part of the server, the toolkit's threads and the
// engine's threads (through SetErrorHandler) write their messages through. A mutex serializes
// it. Each message becomes a line "%m/%d/%y %H:%M:%S text" in the log list that the window
// shows (at most 100,000 lines, the oldest dropped) and in the log file, and in service mode on
// standard output too, for the journal.
//
// Before the window exists messages wait in a pending list and get their time when they are
// shown, so the window starts with everything logged during start-up.

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "server/log_file.h"

namespace orvalis::server {

class CServerLog {
  public:
    static constexpr std::size_t kMaxListLines = 100000;

    static CServerLog& Instance();

    // The log function.
    void Log(std::string_view text);

    // Start-up: the log file (none for an empty path, or when it cannot be opened).
    bool OpenFile(const std::string& path);
    void CloseFile();
    bool HasFile() const;
    void SetRollOverBytes(std::uint64_t bytes);

    // Messages wait for the window until WindowCreated, which shows them at once.
    void ExpectWindow();
    void WindowCreated();
    // Every line also goes to this stream (service mode: standard output); null for none.
    void SetEcho(std::FILE* stream);

    // The log list, as the window shows it.
    std::vector<std::string> Lines() const;
    std::size_t LineCount() const;
    // Grows with every change of the list, so a view knows when to look again.
    std::uint64_t Version() const;
    void Clear();

    // What changed since a view last looked: lines are numbered in the order they were added;
    // the list holds numbers [first, total), and `added` the lines from max(seen, first) on.
    struct Changes {
        std::uint64_t first = 0;
        std::uint64_t total = 0;
        std::vector<std::string> added;
    };
    Changes Since(std::uint64_t seen) const;

  private:
    CServerLog() = default;
    void AddLineLocked(std::string_view text);

    mutable std::mutex m_mutex;
    bool m_bWindow = true;
    std::vector<std::string> m_pending;
    std::deque<std::string> m_lines;
    std::uint64_t m_version = 0;
    std::uint64_t m_total = 0;  // lines ever added
    CLogFile m_file;
    std::FILE* m_echo = stderr;
};

// The log function handed to the engine. Callable from any thread.
void ServerLog(const char* text);
void ServerLog(std::string_view text);

// Where ServerLog sends each message; the default is CServerLog. Returns the one before.
using LogTarget = std::function<void(std::string_view text)>;
LogTarget SetLogTarget(LogTarget target);

// A log line as the server writes it: local time "%m/%d/%y %H:%M:%S", one blank, the text.
std::string FormatLogLine(std::string_view text);

// For tests: collects every message while it lives, in place of the server log.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> Lines() const;
    // How many messages equal the text exactly.
    int Count(std::string_view text) const;
    bool Contains(std::string_view fragment) const;
    void Clear();

  private:
    LogTarget m_previous;
    struct State;
    // Shared with the target, which a logging thread may still hold after the capture ends.
    std::shared_ptr<State> m_state;
};

}  // namespace orvalis::server
