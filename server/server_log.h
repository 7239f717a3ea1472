#pragma once
// The server log: one function that every part of the server, the toolkit's threads and the
// engine's threads (through SetErrorHandler) write their messages through. A mutex serializes
// it; where the lines end up (standard error, the window, the log file, a test's capture) is the
// target set by the program.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvalis::server {

// Receives each message text, without time or line end; called under the log mutex.
using LogTarget = std::function<void(std::string_view text)>;

// The log function handed to the engine. Callable from any thread.
void ServerLog(const char* text);
void ServerLog(std::string_view text);

// Replaces the target and returns the one before. The default writes a time-stamped line
// ("%m/%d/%y %H:%M:%S text") to standard error.
LogTarget SetLogTarget(LogTarget target);

// A log line as the server writes it: local time "%m/%d/%y %H:%M:%S", one blank, the text.
std::string FormatLogLine(std::string_view text);

// For tests: collects every message while it lives.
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
    std::unique_ptr<State> m_state;
};

}  // namespace orvalis::server
