// glasspane: the data viewer. Shows live values of the OPC server's tags and writes new ones.
//   glasspane [-ManualTags] [FILE.idv]     /RegServer and /UnregServer end at once (nothing to register).

#include <QApplication>

#include "viewer/ui/main_window.h"
#include "viewer/ui/type_icons.h"
#include "viewer/viewer_logic.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const orvalis::viewer::CommandLine cl = orvalis::viewer::ParseCommandLine(args);
    // The program serves no class that other programs create: registering has nothing to write.
    if (cl.regServer || cl.unregServer)
        return 0;
    QApplication app(argc, argv);
    QApplication::setApplicationName("Glasspane");
    QApplication::setDesktopFileName("glasspane");
    QApplication::setWindowIcon(orvalis::viewer::ui::AppIcon());
    orvalis::viewer::ui::WindowOptions options;
    options.manualTags = cl.manualTags;
    options.file = cl.file;
    orvalis::viewer::ui::MainWindow window(std::move(options));
    window.show();
    return app.exec();
}
