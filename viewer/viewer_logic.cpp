/*
 * Holds the widget-free decisions behind the command line and the location, rate and add-tag
 * dialogs, each a plain function of its inputs. SerialWorker runs posted tasks one at a time,
 * first in first out, on its own thread. A single mutex guards the queue and the running count.
 * m_wake wakes the worker for a new task or for stop, and m_idle wakes Drain once the queue is
 * empty and no task runs.
 */
#include "viewer/viewer_logic.h"

#include <algorithm>
#include <cctype>

#include "viewer/viewer_settings.h"
#include "viewer/viewer_strings.h"

namespace orvalis::viewer {

namespace {
std::string Lower(std::string s) {
    // Casting to unsigned char keeps std::tolower defined for bytes above 127.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}
std::string Trim(const std::string& s) {
    const char* ws = " \t\r\n\f\v";
    const auto b = s.find_first_not_of(ws);
    // An empty or all-whitespace string trims to empty. For example, "  5 \n" gives "5".
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}
}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine cl;
    for (const std::string& a : args) {
        // A lone "-" or "/" is not a switch and may become the file. "--x" and "/-x" strip two
        // characters, so "--ManualTags" matches as "manualtags".
        if (a.size() > 1 && (a[0] == '-' || a[0] == '/')) {
            std::string name = Lower(a.substr(a[1] == '-' ? 2 : 1));
            if (name == "manualtags") {
                cl.manualTags = true;
                continue;
            }
            if (name == "regserver") {
                cl.regServer = true;
                continue;
            }
            if (name == "unregserver") {
                cl.unregServer = true;
                continue;
            }
            // A path that starts with "/" is a file, not a switch.
            if (a[0] == '-')
                continue;
        }
        // Only the first candidate is kept and later ones are ignored. An unknown "/..." argument
        // reaches this point and can become the file.
        if (cl.file.empty())
            cl.file = a;
    }
    return cl;
}

LocationChoice InitialLocationChoice(const std::string& current) {
    // An empty location or the local address opens the dialog on the local button.
    if (!current.empty() && current != kLocalServer)
        return {true, current};
    return {false, kLocalServer};
}

std::optional<std::string> CheckLocationChoice(const LocationChoice& choice) {
    if (choice.remote && Trim(choice.name).empty())
        return String(Ids::EnterServerName);
    return std::nullopt;
}

LocationOutcome ApplyLocationChoice(const std::string& current, const LocationChoice& choice) {
    LocationOutcome out;
    out.location = choice.remote ? Trim(choice.name) : kLocalServer;
    if (out.location == current)
        return out;
    out.changed = true;
    out.reconnect = !current.empty();
    return out;
}

std::optional<std::uint32_t> ParseUpdateRate(const std::string& text) {
    const std::string t = Trim(text);
    // The seven-digit cap keeps stoul in range and, with the digit check, rejects signs, inner
    // spaces and decimals. "1000000" passes, "1000001" fails the limit, and "0" is accepted.
    if (t.empty() || t.size() > 7 ||
        !std::all_of(t.begin(), t.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    const unsigned long v = std::stoul(t);
    if (v > kMaxUpdateRate)
        return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

std::optional<std::string> RateRevisedMessage(std::uint32_t requested, std::uint32_t revised) {
    if (revised == requested)
        return std::nullopt;
    return Format(Ids::RateRevised, static_cast<long>(revised));
}

AddTagCheck CheckAddTagName(const std::string& text) {
    AddTagCheck c;
    c.name = Trim(text);
    if (c.name.empty())
        c.message = String(Ids::TagNameEmpty);
    return c;
}

// m_thread is declared last, so the mutex, condition variables and queue are built before Run
// starts.
SerialWorker::SerialWorker() : m_thread([this] { Run(); }) {}

SerialWorker::~SerialWorker() {
    {
        std::lock_guard lock(m_lock);
        m_stop = true;
        // Queued tasks are dropped. join still waits for a task already running.
        m_tasks.clear();
    }
    m_wake.notify_all();
    m_thread.join();
}

void SerialWorker::Post(std::function<void()> task) {
    {
        std::lock_guard lock(m_lock);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

std::size_t SerialWorker::Busy() const {
    std::lock_guard lock(m_lock);
    // m_running is only ever 0 or 1.
    return m_tasks.size() + m_running;
}

void SerialWorker::Drain() {
    std::unique_lock lock(m_lock);
    // Calling this from inside a task would never return, because m_running stays 1 while that
    // task runs.
    m_idle.wait(lock, [this] { return m_tasks.empty() && m_running == 0; });
}

void SerialWorker::Run() {
    std::unique_lock lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_tasks.empty(); });
        if (m_stop)
            break;
        auto task = std::move(m_tasks.front());
        m_tasks.pop_front();
        ++m_running;
        // The lock is released while the task runs, so Post and Busy do not wait on a long call
        // and a task may post further tasks.
        lock.unlock();
        task();
        lock.lock();
        --m_running;
        // This wakes Drain only when nothing is left. Its predicate also checks m_running, which
        // was just lowered.
        if (m_tasks.empty())
            m_idle.notify_all();
    }
    // After stop, the queue is cleared, so waiting Drain calls see it empty and return.
    m_idle.notify_all();
}

}  // namespace orvalis::viewer
