#pragma once
// The process-wide message sink. Libraries (store, engine, ...) report what a Windows build
// would show in a message box; the program decides what that means: GUI programs show a
// dialog, headless programs write their log, tests capture the texts.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvalis::sink {

enum class Severity { Info, Warning, Error };

struct Message {
    std::string text;
    std::string caption;
    Severity severity = Severity::Error;
};

using Handler = std::function<void(const Message&)>;

// Installs the handler and returns the previous one. An empty handler restores the default,
// which writes "caption: text" to standard error. Thread-safe; the handler runs on the
// reporting thread, one report at a time.
Handler SetHandler(Handler handler);
void Report(std::string_view text, std::string_view caption = {}, Severity severity = Severity::Error);

// Captures every report while it lives (for tests); restores the previous handler after.
class Capture {
  public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    std::vector<Message> Messages() const;
    std::vector<std::string> Texts() const;
    void Clear();

  private:
    struct State;
    State* state_;
    Handler previous_;
};

}  // namespace orvalis::sink
