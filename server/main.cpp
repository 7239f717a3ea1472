// lumabridge: the OPC server program. With a desktop it shows its log window and tray icon;
// with --service (or without a display) it runs without a window and writes its log lines to
// standard output as well. "/RegServer" and "/UnregServer" register and unregister its classes;
// the service form (lumabridgesvc) also installs or removes its systemd unit.

#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sink/message_sink.h"
#include "server/lumabridge_app.h"
#include "server/process_memory.h"
#include "server/server_log.h"
#include "server/ui/main_window.h"

#ifndef ORVALIS_SERVICE_FORM
#define ORVALIS_SERVICE_FORM 0
#endif

namespace {

using namespace orvalis::server;

std::string ProgramPath(const char* argv0) {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return argv0;
    path[n] = '\0';
    return path;
}

bool HasDisplay() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform)
        return true;
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

// The line that tells scripts (and the user at a terminal) that clients may connect.
void PrintEndpoint(const CLumabridgeApp& app) {
    std::printf("OPC UA endpoint: opc.tcp://%s:%u\n",
                app.Settings().opcUaAddress == "0.0.0.0" ? "localhost" : app.Settings().opcUaAddress.c_str(),
                static_cast<unsigned>(app.Port()));
    std::fflush(stdout);
}

void ShowOnConsole(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    ServerLog(text);
}

// SIGINT and SIGTERM end the server in order (the engine stops, the log closes); they are blocked
// before any thread starts, so that only the main thread takes them, when it asks.
sigset_t BlockStopSignals() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    return stop;
}

// Without a window the server runs until it is told to stop; every second it logs the number of
// OPC clients when that changed.
int RunWithoutWindow(const CommandLine& commandLine, const std::string& programPath) {
    const sigset_t stop = BlockStopSignals();

    CServerLog::Instance().SetEcho(commandLine.action == CommandLine::Action::Run ? stdout : nullptr);
    // What the components would show in a message box goes to the log.
    orvalis::sink::SetHandler([](const orvalis::sink::Message& m) { ServerLog(m.text); });
    CLumabridgeApp app(ShowOnConsole, ORVALIS_SERVICE_FORM != 0);
    int exitCode = 0;
    if (app.Start(commandLine, programPath, &exitCode) == CLumabridgeApp::Outcome::Exit)
        return exitCode;
    PrintEndpoint(app);
    timespec tick{1, 0};
    for (;;) {
        const int signal = sigtimedwait(&stop, nullptr, &tick);
        if (signal == SIGINT || signal == SIGTERM)
            break;
        app.Clients();
    }
    ServerLog("Server stopped.");
    app.Stop();
    return 0;
}

int RunWithWindow(int argc, char** argv, const CommandLine& commandLine, const std::string& programPath) {
    const sigset_t stop = BlockStopSignals();
    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);  // hidden in the tray is not closed
    CServerLog::Instance().SetEcho(nullptr);
    CServerLog::Instance().ExpectWindow();
    // The components' message boxes: logged at once, shown on the window's thread.
    orvalis::sink::SetHandler([&application](const orvalis::sink::Message& m) {
        ServerLog(m.text);
        const QString text = QString::fromStdString(m.text);
        const QString caption =
            QString::fromStdString(m.caption.empty() ? "Orvalis - OPC Server" : m.caption);
        QMetaObject::invokeMethod(
            &application, [text, caption] { QMessageBox::warning(nullptr, caption, text); },
            Qt::QueuedConnection);
    });
    CLumabridgeApp app(
        [](const std::string& text) {
            QMessageBox::warning(nullptr, "Orvalis - OPC Server", QString::fromStdString(text));
            ServerLog(text);
        },
        false);
    int exitCode = 0;
    if (app.Start(commandLine, programPath, &exitCode) == CLumabridgeApp::Outcome::Exit)
        return exitCode;
    PrintEndpoint(app);
    ui::MainWindow window(app, commandLine.show);
    window.show();
    // Told to stop (the session ends, or a script stops it): no question, as without a window.
    QTimer stopSignals;
    QObject::connect(&stopSignals, &QTimer::timeout, [&stop] {
        timespec now{0, 0};
        const int signal = sigtimedwait(&stop, nullptr, &now);
        if (signal == SIGINT || signal == SIGTERM) {
            ServerLog("Server stopped.");
            QApplication::quit();
        }
    });
    stopSignals.start(250);
    const int result = application.exec();
    app.Stop();
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    SetUpProcessMemory();
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const CommandLine commandLine = ParseCommandLine(arguments);
    const std::string programPath = ProgramPath(argv[0]);
    const bool windowless = ORVALIS_SERVICE_FORM != 0 || commandLine.service ||
                            commandLine.action != CommandLine::Action::Run || !HasDisplay();
    if (windowless) {
        if (!commandLine.service && commandLine.action == CommandLine::Action::Run &&
            ORVALIS_SERVICE_FORM == 0)
            std::fprintf(stderr, "No display: the server runs without its window; its log follows here.\n");
        return RunWithoutWindow(commandLine, programPath);
    }
    return RunWithWindow(argc, argv, commandLine, programPath);
}
