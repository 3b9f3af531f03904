#pragma once

#include <QTimer>

#include <cstdint>

#include "windows/frmWexor.h"

class QLabel;

namespace orvix {

// The main window of the Tuvik arm, whose wireless link pushes status frames: the Wexor window
// with a 10 ms tick that acts only on a new frame, no test tick when the link opens, a second
// timer that shows the frames of the last second and takes six silent seconds in a row for a lost
// link, and the menu items that switch the arm's stream of points on and off.
class frmTuvik : public frmWexor {
    Q_OBJECT
public:
    explicit frmTuvik(QWidget* parent = nullptr);

    QStringList fieldTexts() const override;

    // Frame-rate display and lost-link watchdog, once a second.
    void Timer2_Timer();
    // "Start stream" and "Stop stream".
    void mnuAttivaFlusso_Click();
    void mnuDisattivaFlusso_Click();

    QTimer& Timer2() { return timer2_; }
    QLabel* newlblHz() const { return lblHz_; }
    // Seconds in a row without a frame.
    int16_t NoDataCount() const { return noDataCount_; }

    // Silent seconds after which the link counts as lost.
    static constexpr int16_t SilentSecondsLimit = 6;

private:
    QTimer timer2_;
    QLabel* lblHz_;
    int16_t noDataCount_ = 0;
};

}  // namespace orvix
