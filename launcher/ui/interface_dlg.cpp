/*
 * Builds the chooser dialog: a picture of a hub linked to six devices sits above a row of three
 * buttons. Each button ends the dialog through done() with its own choice code, so exec() returns
 * that code. The picture is painted into a fixed-size pixmap each time a dialog is built. Object
 * names on the dialog, the picture and the buttons carry their resource numbers as text.
 */
#include "launcher/ui/interface_dlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "launcher/snmp_launch.h"

namespace orvalis::launcher::ui {

QPixmap InterfacePicture() {
    QPixmap picture(320, 138);
    picture.fill(QColor(0x1f, 0x2a, 0x38));
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF hub(160, 69);
    // The lines are drawn first so that the device boxes and the hub, painted over them
    // afterwards, hide the line ends. Each device box is 28 x 18 and centred on its point, and
    // every box lies inside the 320 x 138 pixmap.
    const QPointF devices[] = {{40, 30}, {40, 108}, {280, 30}, {280, 108}, {110, 122}, {210, 122}};
    p.setPen(QPen(QColor(0x5d, 0xad, 0xe2), 2));
    for (const QPointF& d : devices)
        p.drawLine(hub, d);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2e, 0xcc, 0x71));
    for (const QPointF& d : devices)
        p.drawRoundedRect(QRectF(d.x() - 14, d.y() - 9, 28, 18), 3, 3);
    p.setBrush(QColor(0xf3, 0x9c, 0x12));
    p.drawRoundedRect(QRectF(hub.x() - 34, hub.y() - 14, 68, 28), 4, 4);
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(13);
    p.setFont(font);
    // The title runs across a 20-pixel band along the top, above the device boxes in the upper
    // corners.
    p.drawText(QRectF(0, 2, 320, 20), Qt::AlignHCenter, "Orvalis SNMP");
    return picture;
}

CInterfaceDlg::CInterfaceDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("202");
    setWindowTitle("Kestrel Interface");
    auto* layout = new QVBoxLayout(this);
    auto* picture = new QLabel(this);
    picture->setObjectName("204");
    picture->setPixmap(InterfacePicture());
    picture->setAlignment(Qt::AlignCenter);
    layout->addWidget(picture);
    auto* buttons = new QHBoxLayout;
    auto* discovery = new QPushButton("Auto Discovery", this);
    // Each button's object name is the same number the dialog returns when that button is pressed,
    // so a button can be found by its choice.
    discovery->setObjectName(QString::number(kChoiceAutoDiscovery));
    auto* dashboard = new QPushButton("SNMP Dazidurar", this);
    dashboard->setObjectName(QString::number(kChoiceDazidurar));
    auto* close = new QPushButton("Close", this);
    close->setObjectName("IDCANCEL");
    buttons->addWidget(discovery);
    buttons->addWidget(dashboard);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    // done() closes the dialog and makes exec() return the value passed to it; the close box leads
    // to kChoiceClose as well.
    connect(discovery, &QPushButton::clicked, this, [this] { done(kChoiceAutoDiscovery); });
    connect(dashboard, &QPushButton::clicked, this, [this] { done(kChoiceDazidurar); });
    connect(close, &QPushButton::clicked, this, [this] { done(kChoiceClose); });
    // The dialog is fixed at the layout's natural size, so the picture is never stretched or cut.
    setFixedSize(sizeHint());
}

}  // namespace orvalis::launcher::ui
