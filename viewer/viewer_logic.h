#pragma once
// The small decisions behind the viewer's dialogs and command line, kept out of the widgets.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvalis::viewer {

// Program switches (after "-" or "/", any case) and the document to open.
struct CommandLine {
    bool manualTags = false;
    bool regServer = false;
    bool unregServer = false;
    std::string file;  // the first argument that is not a switch
};
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// "OPC Server Location": which button the dialog opens on and what OK does.
struct LocationChoice {
    bool remote = false;
    std::string name;  // the edit field's text
};
LocationChoice InitialLocationChoice(const std::string& current);
// The message that keeps the dialog open, if any.
std::optional<std::string> CheckLocationChoice(const LocationChoice& choice);
struct LocationOutcome {
    bool changed = false;
    std::string location;  // "127.0.0.1" for the local server
    bool reconnect = false;
};
LocationOutcome ApplyLocationChoice(const std::string& current, const LocationChoice& choice);

// "Device Update Rate": the accepted range and the message when the server revised the rate.
constexpr std::uint32_t kMaxUpdateRate = 1000000;
std::optional<std::uint32_t> ParseUpdateRate(const std::string& text);
std::optional<std::string> RateRevisedMessage(std::uint32_t requested, std::uint32_t revised);

// "Add Tag...": the trimmed name, or the message when it is empty.
struct AddTagCheck {
    std::string name;
    std::optional<std::string> message;
};
AddTagCheck CheckAddTagName(const std::string& text);

// One worker thread that runs tasks in order: every call to the server goes through it, so the
// user-interface thread never waits for the network.
class SerialWorker {
  public:
    SerialWorker();
    ~SerialWorker();  // finishes the running task, drops the rest
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;
    void Post(std::function<void()> task);
    // Tasks queued or running.
    std::size_t Busy() const;
    // Blocks until every task posted so far has run (tests).
    void Drain();

  private:
    void Run();
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_tasks;
    std::size_t m_running = 0;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace orvalis::viewer
