#pragma once

#include <QString>

#include <array>
#include <cstdint>

#include "windows/MainWindowBase.h"

class QAction;
class QLabel;
class QLineEdit;

namespace orvix {

class Shape;

// The main window of the five-axis Pramo arm: the shared main window with a plain test window of
// text boxes and round lamps. The user chooses the mounting angle of the probe end (the letter
// "A", "B" or "C" handed to every poll) and whether the window shows the sphere end or the point
// end of the probe. The active probe's point-tip offsets go to every poll. It has no mouse mode
// and takes none of the TCP server's events.
class frmPramo : public MainWindowBase {
    Q_OBJECT
public:
    explicit frmPramo(QWidget* parent = nullptr);

    QStringList fieldTexts() const override;

    // Probe-end mounting: "A" 0 degrees, "B" 45 degrees, "C" 90 degrees.
    QString EpsilonLetter() const { return epsilonLetter_; }
    // The window shows the point end (index 2) instead of the sphere end (index 1).
    bool PointEnd() const { return pointEnd_; }
    double ActiveProbeXP() const;
    double ActiveProbeYP() const;
    double ActiveProbeZP() const;

    // Menu routines.
    void mnu0_Click();   // "0°"
    void mnu45_Click();  // "45°"
    void mnu90_Click();  // "90°"
    void mnuEndSphere_Click();
    void mnuEndPoint_Click();

    // Controls.
    QLineEdit* Text(int n) const;     // 1 to 3, 5 to 9
    Shape* ButtonShape(int n) const;  // Shape1 to Shape3
    Shape* Shape4(int i) const;       // 0 to 5
    Shape* Shape5(int i) const;       // 0 to 5

protected:
    void refreshDisplay(int16_t codPoint, const ArmReading& reading) override;
    void ClearDisplay() override;
    QSize loadedSize() const override;

private:
    // The menu items of the Pramo after "Show test window": the mounting and the end shown.
    static MenuLayout pramoMenu();
    // The poll with the mounting letter and the point-end offsets of the active probe.
    int16_t pollWithProbeEnds(int16_t& codPoint);
    void checkEpsilon(QAction* item, const QString& letter);
    void checkEnd(bool pointEnd);

    QString epsilonLetter_ = QStringLiteral("A");
    bool pointEnd_ = false;

    std::array<QLineEdit*, 10> texts_{};  // index n for Text<n>
    std::array<Shape*, 3> buttons_{};
    std::array<Shape*, 6> zeroLamps_{};
    std::array<Shape*, 6> limitLamps_{};
};

}  // namespace orvix
