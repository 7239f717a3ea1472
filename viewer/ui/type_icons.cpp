/*
 * Draws every icon in code instead of loading image files. TypeIcon maps each value type to a
 * short label and a colour, paints white bold text on a rounded square at 16 and 32 pixels, and
 * caches the result per type so each type is painted once. AppIcon paints the program's
 * chart-on-a-panel picture at three sizes and builds a new icon on every call.
 */
#include "viewer/ui/type_icons.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>

namespace orvalis::viewer::ui {
namespace {

struct Look {
    QString text;
    QColor colour;
};

// Signed integer types share one look, unsigned integers another, and floating and currency types
// a third. Any value not listed exactly, including a type combined with array or by-reference
// flags, falls to the grey "?".
Look LookOf(VARTYPE vt) {
    switch (vt) {
        case VT_I1:
        case VT_I2:
        case VT_I4:
        case VT_I8:
        case VT_INT:
            return {"12", QColor(0x2e, 0x6d, 0xb4)};
        case VT_UI1:
        case VT_UI2:
        case VT_UI4:
        case VT_UI8:
        case VT_UINT:
            return {"+1", QColor(0x1f, 0x8a, 0x70)};
        case VT_R4:
        case VT_R8:
        case VT_CY:
            return {".5", QColor(0x8e, 0x44, 0xad)};
        case VT_BSTR:
            return {"ab", QColor(0xc0, 0x6c, 0x00)};
        case VT_BOOL:
            return {"b", QColor(0x6d, 0x6d, 0x6d)};
        case VT_DATE:
            return {"d", QColor(0x9a, 0x3b, 0x3b)};
        default:
            return {"?", QColor(0x90, 0x90, 0x90)};
    }
}

QPixmap Draw(const Look& look, int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(look.colour);
    // The square is inset by half a pixel and shrunk by one so its antialiased edge stays inside
    // the pixmap. The corner radius is a fifth of the side, 3.2 px at 16.
    p.drawRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), size / 5.0, size / 5.0);
    QFont f = p.font();
    // Integer arithmetic gives 9 px text at size 16 and 18 px at 32.
    f.setPixelSize(size * 9 / 16);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, look.text);
    return pm;
}

}  // namespace

const QIcon& TypeIcon(VARTYPE vt) {
    // Built on the first call and kept for the program's life. It has no lock, and painting a
    // QPixmap belongs on the user-interface thread, so calls come only from there.
    static QHash<int, QIcon> cache;
    auto it = cache.find(vt);
    if (it == cache.end()) {
        QIcon icon;
        // Two pixmaps let QIcon pick the sharper one for normal and high-density screens.
        icon.addPixmap(Draw(LookOf(vt), 16));
        icon.addPixmap(Draw(LookOf(vt), 32));
        it = cache.insert(vt, icon);
    }
    return *it;
}

QIcon AppIcon() {
    QIcon icon;
    for (int size : {16, 32, 64}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(0x2e, 0x6d, 0xb4));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
        p.setBrush(QColor(0xe8, 0xf1, 0xfb));
        // The margin is a sixth of the side. At 32 that is about 5.3, so the light panel spans
        // roughly 5.3 to 26.7 and the polyline runs from margin to margin.
        const double m = size / 6.0;
        p.drawRect(QRectF(m, m, size - 2 * m, size - 2 * m));
        p.setPen(QPen(QColor(0x1f, 0x8a, 0x70), size / 12.0));
        p.drawPolyline(QPolygonF({QPointF(m, size * 0.65), QPointF(size * 0.4, size * 0.45),
                                  QPointF(size * 0.6, size * 0.6), QPointF(size - m, size * 0.3)}));
        icon.addPixmap(pm);
    }
    return icon;
}

}  // namespace orvalis::viewer::ui
