#include "app/desktop/app_icon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace korvane_pc {

QImage draw_app_icon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 256-unit square; small sizes keep a thicker outline of the
    // letter so that it still reads at 16 pixels.
    painter.scale(size / 256.0, size / 256.0);
    const double margin = size <= 24 ? 4 : 16;

    QPainterPath tile;
    tile.addRoundedRect(QRectF(margin, margin, 256 - 2 * margin, 256 - 2 * margin), 48, 48);
    QLinearGradient teal(0, margin, 0, 256 - margin);
    teal.setColorAt(0, QColor(0x15, 0xaa, 0xbf));
    teal.setColorAt(1, QColor(0x0b, 0x72, 0x85));
    painter.fillPath(tile, teal);

    const double stroke = size <= 24 ? 46 : 36;
    QPen letter(Qt::white, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(letter);
    painter.drawLine(QPointF(84, 64), QPointF(84, 192));
    painter.drawLine(QPointF(172, 64), QPointF(100, 130));
    painter.drawLine(QPointF(108, 124), QPointF(176, 192));

    // Live: the green of a proxy that answers.
    painter.setPen(QPen(Qt::white, size <= 24 ? 10 : 8));
    painter.setBrush(QColor(0x40, 0xc0, 0x57));
    painter.drawEllipse(QPointF(196, 196), 30, 30);
    painter.end();
    return image;
}

QIcon app_icon() {
    QIcon icon;
    // A window asks for 64 pixels at most (its large icon at 200 %); the
    // 256-pixel image is Explorer's, from the .exe, and costs start-up time.
    for (const int size : kAppIconSizes) {
        if (size <= 64) icon.addPixmap(QPixmap::fromImage(draw_app_icon(size)));
    }
    return icon;
}

}  // namespace korvane_pc
