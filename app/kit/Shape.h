#pragma once

#include <QColor>
#include <QWidget>

namespace orvix {

// A round shape: a solid circle filling the widget's square, painted in its fill colour with a
// thin black border. The test windows use it as a lamp.
class Shape : public QWidget {
    Q_OBJECT
public:
    explicit Shape(QWidget* parent = nullptr);

    QColor FillColor() const { return fillColor_; }
    void setFillColor(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fillColor_;
};

}  // namespace orvix
