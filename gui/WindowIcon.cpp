/*
 * Builds the application icon by drawing one vector picture into a transparent square pixmap at
 * each of several sizes and gathering them in one QIcon, so the window system can pick the size it
 * needs.
 */
#include "gui/WindowIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace kestrel::gui {

namespace {

QPixmap DrawIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Every coordinate below is on a 32-unit grid, and scaling by size/32 lets one drawing serve
    // every size: at 16 pixels each unit is half a pixel, at 64 it is two.
    p.scale(size / 32.0, size / 32.0);

    // Tile.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1f, 0x3a, 0x5f));
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);

    // The reader with a card in its slot.
    p.setBrush(QColor(0xe8, 0xec, 0xf1));
    p.drawRoundedRect(QRectF(5, 17, 22, 10), 2, 2);
    p.setBrush(QColor(0x1f, 0x3a, 0x5f));
    p.drawRect(QRectF(9, 19.5, 14, 2));
    p.setBrush(QColor(0x4c, 0xc3, 0x5a));
    p.drawEllipse(QRectF(22, 23, 2.5, 2.5));

    // The firmware going in.
    QPainterPath arrow;
    arrow.moveTo(13, 4);
    arrow.lineTo(19, 4);
    arrow.lineTo(19, 10);
    arrow.lineTo(23, 10);
    arrow.lineTo(16, 16);
    arrow.lineTo(9, 10);
    arrow.lineTo(13, 10);
    arrow.closeSubpath();
    p.setBrush(QColor(0xf5, 0xa6, 0x23));
    p.drawPath(arrow);
    return pixmap;
}

} // namespace

QIcon KestrelIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64}) icon.addPixmap(DrawIcon(size));
    return icon;
}

} // namespace kestrel::gui
