#pragma once

#include <QTimer>

#include <array>
#include <cstdint>

#include "kit/Collection.h"
#include "kit/ModalForm.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace orvix {

// The probe calibration: polls the arm every 10 ms and has the driver store each latched or
// stream point (at most 5000), lets the operator erase the last or all points (arm button 3
// erases the last), and from ten points on computes the probe's offsets and asks whether to
// accept them. It reads its parameters from the caller's collection ("Tipo Procedura",
// "Diametro Sfera", "ProbeX", "ProbeY", "ProbeZ", "ProbeR", "ProbeType") and reports through its
// own: "RcLoad" = 0 once loaded; when it ends "Rc" (0 accepted, 1 not), "newProbeX", "newProbeY"
// and "newProbeZ".
class frmProbeCalibration : public ModalForm {
    Q_OBJECT
public:
    static constexpr int32_t MaxPoints = 5000;
    static constexpr int32_t MinPoints = 10;

    explicit frmProbeCalibration(CalibrationCaller& parent);
    ~frmProbeCalibration() override;

    CalibrationCaller* frmParent;
    CollectionRef cParams;

    void Form_Load();
    void Form_Activate();
    void Form_Unload();
    void Timer1_Timer();
    void cmdEraseLast_Click();
    void cmdEraseAll_Click();
    void cmdOK_Click();
    void cmdCancel_Click();
    // The link to the arm has ended (closed, or lost) while the dialog is shown: it polls no more,
    // and then, from the event loop and once no routine of its own runs, a box tells why and the
    // dialog ends as "Cancel" does.
    void LinkEnded(const QString& why);

    // Controls and state.
    QLabel* Label1() const { return label1_; }
    QLineEdit* txtdiamSphere() const { return txtDiamSphere_; }
    QLabel* lblContatore() const { return lblContatore_; }
    QPushButton* cmdEraseLast() const { return cmdEraseLast_; }
    QPushButton* cmdEraseAll() const { return cmdEraseAll_; }
    QPushButton* cmdOK() const { return cmdOK_; }
    QPushButton* cmdCancel() const { return cmdCancel_; }
    QTimer& Timer1() { return timer1_; }
    int32_t Count() const { return count_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // One tick: its poll and what it stores; a poll that raises an error stops the polling.
    void tick();
    void poll();
    // Runs a button's routine; one that raises a run-time error is refused with a box that says why.
    void runButton(const QString& caption, void (frmProbeCalibration::*routine)());
    void storePoint();
    void showCount();
    void endDialog(int16_t rc);
    // The dialog still takes points: no tick raised an error and the link has not ended.
    bool collecting() const { return !pollFailed_ && !linkEnded_; }
    // Tells that the link ended and ends the dialog, unless a routine of its own runs (it does so
    // when that routine ends).
    void endForLinkEnd();

    QLabel* label1_;
    QLineEdit* txtDiamSphere_;
    QLabel* lblContatore_;
    QPushButton* cmdEraseLast_;
    QPushButton* cmdEraseAll_;
    QPushButton* cmdOK_;
    QPushButton* cmdCancel_;
    QTimer timer1_;

    QString procedure_;
    double diameter_ = 0;
    double probeX_ = 0, probeY_ = 0, probeZ_ = 0, probeR_ = 0;
    QString probeType_;
    int32_t count_ = 0;
    bool button3Held_ = false;
    std::array<double, 3> newProbe_{};
    // A tick's poll or the search runs: no tick starts and the buttons wait.
    bool tickRunning_ = false;
    bool searching_ = false;
    // A tick raised an error: the arm is polled no more, and "Cancel" ends the dialog.
    bool pollFailed_ = false;
    // The link ended while the dialog was shown, why, and whether that was told; how many of the
    // dialog's routines (ticks, buttons) run now.
    bool linkEnded_ = false;
    QString linkEndCause_;
    bool linkEndTold_ = false;
    int routinesRunning_ = 0;
};

}  // namespace orvix
