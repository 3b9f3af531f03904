/*
 * Paints an antialiased circle, red at first, centred in the widget's largest square. setFillColor
 * schedules a repaint only when the colour really changes.
 */
#include "kit/Shape.h"

#include <QPainter>

namespace orvix {

Shape::Shape(QWidget* parent) : QWidget(parent), fillColor_(Qt::red) {}

void Shape::setFillColor(const QColor& colour)
{
    if (colour == fillColor_)
        return;
    fillColor_ = colour;
    update();
}

void Shape::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(fillColor_);
    // For example, a 100 by 60 widget gets side 59, drawn at (20, 0).
    const int side = qMin(width(), height()) - 1;
    painter.drawEllipse(QRect((width() - side) / 2, (height() - side) / 2, side, side));
}

}  // namespace orvix
