#pragma once

#include <array>

#include "windows/MainWindowBase.h"

class QLabel;

namespace orvix {

class PictureBox;

// The main window of the Wexor arm: the shared main window with the Wexor's test window, which
// shows the current and the last latched point, the temperatures, the three arm buttons and the
// zero-reference and axis-band lamps of the six joints.
class frmWexor : public MainWindowBase {
    Q_OBJECT
public:
    explicit frmWexor(QWidget* parent = nullptr);

    QStringList fieldTexts() const override;

    // Controls.
    QLabel* newText(int n) const;                                     // 1 to 3, 5 to 9
    PictureBox* newShape(int n) const { return buttons_.at(n - 1); }  // 1 to 3
    PictureBox* newShape4(int i) const { return zeroLamps_.at(i); }   // 0 to 5
    PictureBox* newShape5(int i) const { return limitLamps_.at(i); }  // 0 to 5

protected:
    // The window of another six-axis arm with the same test window: `model` names it in the model
    // label and the balloons; `xPattern` formats the X coordinates of the current and the latched
    // point.
    frmWexor(const QString& model, const char* xPattern, const MenuLayout& menu, QWidget* parent);

    void refreshDisplay(int16_t codPoint, const ArmReading& reading) override;
    void ClearDisplay() override;
    QSize loadedSize() const override;

private:
    const char* xPattern_;
    std::array<QLabel*, 10> texts_{};  // index n for newText<n>
    std::array<PictureBox*, 3> buttons_{};
    std::array<PictureBox*, 6> zeroLamps_{};
    std::array<PictureBox*, 6> limitLamps_{};
};

}  // namespace orvix
