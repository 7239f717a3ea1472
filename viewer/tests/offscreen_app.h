#pragma once
// For the viewer's window tests: one offscreen application for the whole test program, and a
// wait that keeps its event loop turning until a condition holds.

#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

namespace orvalis::viewer::test {

// The application, made on first use; `name` is the program name it is given then.
inline QApplication& OffscreenApp(const char* name) {
    static int argc = 1;
    static std::string program = name;
    static char* argv[] = {program.data(), nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Never destroyed: it would go after the client layer's and Qt's own statics at exit.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Runs the event loop until the condition holds (true) or `ms` milliseconds are up (false).
template <class F>
bool Until(F condition, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Where the window tests' pictures go: the folder ORVALIS_SCREENSHOTS names, or else a folder of
// this test process, removed when it ends.
class ScreenshotFolder {
  public:
    ScreenshotFolder() {
        if (const char* named = std::getenv("ORVALIS_SCREENSHOTS"); named != nullptr && *named != '\0') {
            m_dir = named;
            return;
        }
        std::string pattern = (std::filesystem::temp_directory_path() / "glasspane-shots-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed for " + pattern);
        }
        m_dir = pattern;
        m_owned = true;
    }
    ~ScreenshotFolder() {
        if (m_owned) {
            std::error_code ignored;
            std::filesystem::remove_all(m_dir, ignored);
        }
    }
    ScreenshotFolder(const ScreenshotFolder&) = delete;
    ScreenshotFolder& operator=(const ScreenshotFolder&) = delete;
    const std::filesystem::path& Dir() const { return m_dir; }

  private:
    std::filesystem::path m_dir;
    bool m_owned = false;
};

// Draws the widget and saves the picture as `file` in the screenshot folder; true when saved.
inline bool Screenshot(QWidget& widget, const char* file) {
    static const ScreenshotFolder folder;
    return widget.grab().save(QString::fromStdString((folder.Dir() / file).string()));
}

}  // namespace orvalis::viewer::test
