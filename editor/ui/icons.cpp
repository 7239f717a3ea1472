/*
 * Draws every icon with QPainter when it is first needed, instead of loading image files. Small
 * private painters each draw one shape on a transparent 16-pixel canvas: a network box, a lettered
 * badge, a heart, a globe, a bell and a page. Three public lookups pick from these shapes: tree
 * icons, data-type icons and command icons. The tree and data-type lookups keep what they drew in
 * a static hash per lookup, so each index is drawn once; command icons are drawn again on every
 * call. SplashPicture paints the startup picture, with the product name taken from the string
 * table.
 */
#include "editor/ui/icons.h"

#include <QFont>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "editor/kiteform_doc.h"
#include "editor/kiteform_resources.h"
#include "store/enums.h"

namespace orvalis::editor::ui {

namespace {

// Filled transparent because a new QPixmap holds undefined pixels, and the icons draw only part of
// the square.
QPixmap Canvas(int size = 16) {
    QPixmap p(size, size);
    p.fill(Qt::transparent);
    return p;
}

// A small network box with status lights, in the given colour.
QPixmap Box(QColor body, QColor light) {
    QPixmap p = Canvas();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(body.darker(160));
    g.setBrush(body);
    // Coordinates end in .5 so that a 1-pixel pen lands on pixel centres and stays sharp even with
    // antialiasing on.
    g.drawRoundedRect(QRectF(1.5, 4.5, 13, 7), 1.5, 1.5);
    g.setPen(Qt::NoPen);
    g.setBrush(light);
    g.drawEllipse(QRectF(3, 7, 2, 2));
    g.drawEllipse(QRectF(6, 7, 2, 2));
    g.setBrush(QColor(40, 40, 40));
    g.drawRect(QRectF(9.5, 7, 3.5, 1.5));
    return p;
}

QPixmap Glyph(QColor fill, const QString& text) {
    QPixmap p = Canvas();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(fill.darker(150));
    g.setBrush(fill);
    g.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
    QFont f = g.font();
    // Text of two or more characters ("64", "IP", "VI") gets a 7-pixel font so it fits the
    // 13-pixel badge; a single letter gets 10 pixels.
    f.setPixelSize(text.size() > 1 ? 7 : 10);
    f.setBold(true);
    g.setFont(f);
    g.setPen(Qt::white);
    g.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, text);
    return p;
}

QPixmap Heart(QColor colour) {
    QPixmap p = Canvas();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The path starts at the bottom point (8,14) and runs up the left lobe, through the notch at
    // (8,6) and back down the right lobe. The curves mirror each other about x = 8.
    path.moveTo(8, 14);
    path.cubicTo(1, 9, 1, 3, 5, 3);
    path.cubicTo(7, 3, 8, 5, 8, 6);
    path.cubicTo(8, 5, 9, 3, 11, 3);
    path.cubicTo(15, 3, 15, 9, 8, 14);
    g.setPen(colour.darker(150));
    g.setBrush(colour);
    g.drawPath(path);
    return p;
}

QPixmap Globe() {
    QPixmap p = Canvas();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QColor(30, 90, 160));
    g.setBrush(QColor(120, 180, 235));
    g.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    // A narrower ellipse inside the outline, with the equator line below, draws the globe's
    // meridian and parallel.
    g.drawEllipse(QRectF(5, 1.5, 6, 13));
    g.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
    return p;
}

QPixmap Bell() {
    QPixmap p = Canvas();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.moveTo(3, 12);
    path.quadTo(4, 10, 4, 7);
    path.quadTo(4, 2.5, 8, 2.5);
    path.quadTo(12, 2.5, 12, 7);
    path.quadTo(12, 10, 13, 12);
    path.closeSubpath();
    g.setPen(QColor(160, 110, 0));
    g.setBrush(QColor(250, 200, 60));
    g.drawPath(path);
    g.drawEllipse(QRectF(6.5, 12, 3, 3));
    return p;
}

QPixmap Doc(QColor accent, bool plus) {
    QPixmap p = Canvas();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QColor(90, 90, 90));
    g.setBrush(Qt::white);
    g.drawRect(QRectF(2.5, 1.5, 10, 13));
    g.setPen(accent);
    // Three ruled lines, at y = 4, 7 and 10, each shifted half a pixel onto pixel centres.
    for (int y = 4; y <= 10; y += 3)
        g.drawLine(QPointF(4.5, y + 0.5), QPointF(10.5, y + 0.5));
    if (plus) {
        // The green plus uses a 2-pixel pen and is centred at (12,12), over the page's lower right
        // corner.
        g.setPen(QPen(QColor(20, 140, 40), 2));
        g.drawLine(QPointF(12, 9), QPointF(12, 15));
        g.drawLine(QPointF(9, 12), QPointF(15, 12));
    }
    return p;
}

}  // namespace

QIcon TreeImage(int index) {
    // Filled on first use for each index. Unknown indices fall to the default box but are cached
    // under their own key.
    static QHash<int, QIcon> cache;
    if (auto it = cache.find(index); it != cache.end())
        return *it;
    QPixmap p;
    switch (index) {
        case IMAGE_ROOT:
            p = Globe();
            break;
        case IMAGE_NETWORK_ANALYST:
            p = Glyph(QColor(120, 70, 170), "VI");
            break;
        case IMAGE_DERIVED:
            p = Glyph(QColor(40, 130, 120), "f");
            break;
        case IMAGE_HEARTBEAT_CHILD:
            p = Heart(QColor(220, 70, 80));
            break;
        case IMAGE_HEARTBEAT_DEVICE:
            p = Box(QColor(170, 170, 180), QColor(220, 70, 80));
            break;
        case IMAGE_EVENTS:
            p = Bell();
            break;
        default:
            p = Box(QColor(80, 130, 200), QColor(90, 230, 90));
            break;
    }
    // Stores the icon and returns it in one step; the hash assignment yields the stored value.
    return cache[index] = QIcon(p);
}

QIcon DataTypeImage(int dataType) {
    static QHash<int, QIcon> cache;
    if (auto it = cache.find(dataType); it != cache.end())
        return *it;
    // An unknown data type keeps this grey badge with "?".
    QColor c(90, 110, 140);
    QString t = "?";
    switch (dataType) {
        case DT_INTEGER32:
            c = QColor(50, 110, 200);
            t = "I";
            break;
        case DT_UNSIGNED32:
            c = QColor(50, 140, 200);
            t = "U";
            break;
        case DT_COUNTER64:
            c = QColor(200, 120, 40);
            t = "64";
            break;
        case DT_OCTETSTRING:
            c = QColor(60, 150, 80);
            t = "S";
            break;
        case DT_BITS:
            c = QColor(120, 120, 120);
            t = "B";
            break;
        case DT_OBJECTIDENTIFIER:
            c = QColor(130, 90, 170);
            t = "O";
            break;
        case DT_SEQUENCE:
            c = QColor(110, 110, 160);
            t = "Q";
            break;
        case DT_IPADDRESS:
            c = QColor(30, 140, 150);
            t = "IP";
            break;
        case DT_COUNTER32:
            c = QColor(210, 140, 40);
            t = "C";
            break;
        case DT_GAUGE32:
            c = QColor(190, 80, 60);
            t = "G";
            break;
        case DT_TIMETICKS:
            c = QColor(90, 90, 200);
            t = "T";
            break;
        case DT_OPAQUE:
            c = QColor(100, 100, 100);
            t = "X";
            break;
        case DT_TRAP: {
            // A trap shows the bell instead of a badge; it is cached like the others.
            QIcon icon(Bell());
            return cache[dataType] = icon;
        }
        // String, long and float use the same teal as the derived-tag badge in the tree.
        case DT_STRING:
            c = QColor(40, 130, 120);
            t = "s";
            break;
        case DT_LONG:
            c = QColor(40, 130, 120);
            t = "l";
            break;
        case DT_FLOAT:
            c = QColor(40, 130, 120);
            t = "f";
            break;
        default:
            break;
    }
    return cache[dataType] = QIcon(Glyph(c, t));
}

QIcon CommandImage(int id) {
    // Not cached, so every call draws the picture again.
    switch (id) {
        case ID_FILE_SAVE: {
            QPixmap p = Canvas();
            QPainter g(&p);
            g.setPen(QColor(30, 60, 120));
            g.setBrush(QColor(70, 110, 190));
            g.drawRect(QRectF(1.5, 1.5, 13, 13));
            g.setBrush(Qt::white);
            // The white rectangle at the top and the grey one at the bottom form the disk's
            // shutter and label.
            g.drawRect(QRectF(4.5, 1.5, 7, 5));
            g.setBrush(QColor(200, 200, 210));
            g.drawRect(QRectF(4.5, 9.5, 7, 5));
            return QIcon(p);
        }
        case ID_CREATE_NEW_ITEM:
            return QIcon(Doc(QColor(120, 160, 220), true));
        case ID_DELETE_CTRL_D: {
            QPixmap p = Canvas();
            QPainter g(&p);
            g.setRenderHint(QPainter::Antialiasing);
            g.setPen(QPen(QColor(200, 40, 40), 2.5));
            g.drawLine(QPointF(3, 3), QPointF(13, 13));
            g.drawLine(QPointF(13, 3), QPointF(3, 13));
            return QIcon(p);
        }
        case ID_PROPERTIES:
            return QIcon(Doc(QColor(90, 90, 90), false));
        case ID_EDIT_PASTE_DUPLICATE: {
            QPixmap p = Canvas();
            QPainter g(&p);
            g.setPen(QColor(90, 90, 90));
            g.setBrush(QColor(235, 235, 235));
            g.drawRect(QRectF(1.5, 1.5, 9, 10));
            g.setBrush(Qt::white);
            g.drawRect(QRectF(5.5, 4.5, 9, 10));
            return QIcon(p);
        }
        case ID_FIND_TAG: {
            QPixmap p = Canvas();
            QPainter g(&p);
            g.setRenderHint(QPainter::Antialiasing);
            g.setPen(QPen(QColor(60, 60, 60), 2));
            g.drawEllipse(QRectF(2, 2, 8, 8));
            g.drawLine(QPointF(9, 9), QPointF(14, 14));
            return QIcon(p);
        }
        case ID_FILTER_TAGS: {
            QPixmap p = Canvas();
            QPainter g(&p);
            g.setRenderHint(QPainter::Antialiasing);
            // Six points trace the funnel: the wide rim at the top, then the narrowing sides down
            // to the spout at x 6.5 to 9.5.
            QPolygonF funnel{{QPointF(1.5, 2.5), QPointF(14.5, 2.5), QPointF(9.5, 8.5), QPointF(9.5, 14),
                              QPointF(6.5, 12.5), QPointF(6.5, 8.5)}};
            g.setPen(QColor(40, 80, 140));
            g.setBrush(QColor(110, 160, 220));
            g.drawPolygon(funnel);
            return QIcon(p);
        }
        case ID_AUTO_DISCOVERY:
            return QIcon(Globe());
        default:
            // Commands without a picture get a null QIcon, so their action shows no icon.
            return {};
    }
}

QPixmap SplashPicture() {
    QPixmap p(480, 270);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 480, 270);
    sky.setColorAt(0, QColor(24, 56, 104));
    sky.setColorAt(1, QColor(52, 118, 178));
    // The gradient covers the whole pixmap. This matters because the pixmap is not filled first.
    g.fillRect(p.rect(), sky);
    // A kite over a line of network nodes.
    QPolygonF kite{{QPointF(380, 40), QPointF(420, 90), QPointF(380, 160), QPointF(340, 90)}};
    g.setPen(QPen(QColor(255, 255, 255, 200), 2));
    g.setBrush(QColor(250, 190, 60));
    g.drawPolygon(kite);
    g.drawLine(QPointF(380, 160), QPointF(330, 230));
    g.setPen(QPen(QColor(255, 255, 255, 120), 2));
    g.drawLine(QPointF(40, 230), QPointF(300, 230));
    g.setBrush(QColor(120, 200, 250));
    // Five nodes, at x = 40, 105, 170, 235 and 300, along the line drawn above.
    for (int x = 40; x <= 300; x += 65)
        g.drawEllipse(QPointF(x, 230), 7, 7);
    QFont title = g.font();
    title.setPixelSize(40);
    title.setBold(true);
    g.setFont(title);
    g.setPen(Qt::white);
    g.drawText(QRect(36, 60, 300, 50), Qt::AlignLeft | Qt::AlignVCenter, "Kiteform");
    QFont sub = g.font();
    sub.setPixelSize(15);
    sub.setBold(false);
    g.setFont(sub);
    // The string-table entry is converted using its explicit size and data pointer, then joined
    // with the subtitle's fixed ending.
    g.drawText(QRect(38, 108, 300, 24), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromUtf8(Text(IDS_PRODUCT_NAME).data(),
                                 static_cast<qsizetype>(Text(IDS_PRODUCT_NAME).size())) +
                   " configuration editor");
    return p;
}

}  // namespace orvalis::editor::ui
