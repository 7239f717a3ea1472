#pragma once
// The chooser the launcher shows for SNMPGui (dialog 202, "Kestrel Interface"): a picture above
// "Auto Discovery" (201), "SNMP Dazidurar" (203) and "Close". exec() returns the number of the
// button pressed, 0 for "Close" or the window's close box.

#include <QDialog>

namespace orvalis::launcher::ui {

class CInterfaceDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CInterfaceDlg(QWidget* parent = nullptr);
};

// The picture (bitmap 204): a switch and the devices around it, 320 x 138.
QPixmap InterfacePicture();

}  // namespace orvalis::launcher::ui
