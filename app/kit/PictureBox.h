#pragma once

#include <QLabel>

namespace orvix {

// A picture box: a borderless picture that reports a click of the left mouse button.
class PictureBox : public QLabel {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);

    // Shows the program's bitmap resource `number` (101 to 106).
    void setBitmap(int number);
    // The bitmap resource shown now; 0 for none.
    int bitmap() const { return bitmap_; }

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int bitmap_ = 0;
};

// Registers the program's pictures (bitmaps, splash and window backgrounds); safe to call again.
void registerResources();

// The program's bitmap resource `number`.
QPixmap bitmapResource(int number);

}  // namespace orvix
