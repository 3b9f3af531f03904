/*
 * Shows the program's numbered bitmaps from the Qt resource path ":/bitmaps/<number>" in a
 * borderless label. It remembers the number shown and emits clicked on a left-button release
 * inside the label. Resources are registered once, before the first bitmap is loaded.
 */
#include "kit/PictureBox.h"

#include <QMouseEvent>
#include <QPixmap>

// The resources live in a static library: register them before the first use.
static void registerOrvixResources() { Q_INIT_RESOURCE(orvix); }

namespace orvix {

void registerResources()
{
    // The comma expression runs the registration only while the static is initialised, so later
    // calls do nothing.
    static const bool registered = (registerOrvixResources(), true);
    (void)registered;
}

PictureBox::PictureBox(QWidget* parent) : QLabel(parent)
{
    setFrameShape(QFrame::NoFrame);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void PictureBox::setBitmap(int number)
{
    setPixmap(bitmapResource(number));
    // The number is recorded even when the resource is missing and the pixmap is null.
    bitmap_ = number;
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    // A release after the pointer has been dragged outside the label emits nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

QPixmap bitmapResource(int number)
{
    registerResources();
    return QPixmap(QStringLiteral(":/bitmaps/%1").arg(number));
}

}  // namespace orvix
