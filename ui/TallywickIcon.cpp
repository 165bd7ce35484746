// Drawing the program's icon.
#include "ui/TallywickIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tallywick::ui
{

QImage TallywickIcon::Draw(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size / 32.0; // drawn on a 32-unit grid

    // The tile.
    QPainterPath tile;
    tile.addRoundedRect(QRectF(1 * s, 1 * s, 30 * s, 30 * s), 6 * s, 6 * s);
    painter.fillPath(tile, QColor(0x1F, 0x7A, 0x80));

    // The sheet, as if coming out of a printer.
    const QRectF sheet(7 * s, 5 * s, 18 * s, 22 * s);
    painter.setPen(QPen(QColor(0x10, 0x3C, 0x40), qMax(1.0, 0.8 * s)));
    painter.setBrush(Qt::white);
    painter.drawRect(sheet);

    // The tally: four strokes and one across them.
    QPen stroke(QColor(0xE0, 0x6A, 0x1B), qMax(1.0, 1.8 * s), Qt::SolidLine, Qt::RoundCap);
    painter.setPen(stroke);
    for (int i = 0; i < 4; ++i) {
        const qreal x = (10.5 + i * 3.5) * s;
        painter.drawLine(QPointF(x, 9 * s), QPointF(x, 22 * s));
    }
    painter.drawLine(QPointF(8.5 * s, 20 * s), QPointF(23.5 * s, 11 * s));
    painter.end();
    return image;
}

QIcon TallywickIcon::Make()
{
    QIcon icon;
    for (const int size : kSizes)
        icon.addPixmap(QPixmap::fromImage(Draw(size)));
    return icon;
}

} // namespace tallywick::ui
