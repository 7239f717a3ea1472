#pragma once
// For the viewer's window tests: one offscreen application for the whole test program, and a
// wait that keeps its event loop turning until a condition holds.

#include <QApplication>
#include <QElapsedTimer>

#include <chrono>
#include <cstdlib>
#include <string>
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

}  // namespace orvalis::viewer::test
