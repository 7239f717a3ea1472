// The chooser dialog's module, which libstartwell.so loads when SNMPGui shows it, so that the
// library itself needs no widgets. In a host without a Qt application one is made for the dialog
// and kept for later calls.

#include <QApplication>

#include "launcher/ui/interface_dlg.h"

extern "C" __attribute__((visibility("default"))) int StartwellChooseAction() {
    if (!QApplication::instance()) {
        static int argc = 1;
        static char name[] = "startwell";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);  // lives as long as the process: Qt allows one per process
    }
    orvalis::launcher::ui::CInterfaceDlg dialog;  // owned by no window
    return dialog.exec();
}
