// dazidurar: the network dashboard for a wall screen, which the launcher starts.
//   dazidurar [SERVER] [--interval=MS]
// SERVER is where the OPC server runs: "127.0.0.1" (this computer, the default), a host name, or
// an endpoint URL "opc.tcp://host:port"; blank arguments (the launcher passes one) are ignored.
// MS is the update interval, 2000 unless given (at least 250).

#include <QApplication>
#include <chrono>
#include <string>

#include "launcher/dashboard/ui/dashboard_window.h"

int main(int argc, char** argv) {
    std::string location = "127.0.0.1";
    long interval = 2000;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.find_first_not_of(" \t") == std::string::npos)
            continue;
        if (arg.rfind("--interval=", 0) == 0)
            interval = std::max(250L, std::atol(arg.c_str() + 11));
        else
            location = arg;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("Dazidurar");
    QApplication::setDesktopFileName("dazidurar");
    orvalis::dashboard::ui::DashboardWindow window(location, std::chrono::milliseconds(interval));
    window.show();
    return app.exec();
}
