#pragma once
// What the end-to-end calibrations share: the simulated arm's script of touches on a reference
// sphere and the dialogs of "Calibrate active probe".

#include <QElapsedTimer>
#include <QString>

#include <array>
#include <vector>

#include "E2eDesktop.h"

namespace orvix::e2e {

using Counters = std::array<int, 6>;
constexpr double SphereDiameter = 25.4;

// Places in the dialogs, in pixels from their top left corner: the settings dialog's diameter box,
// "OK" and "Cancel" buttons (Return presses no button) and the calibration dialog's "Erase all
// measures", "Calibrate" and "Cancel" buttons.
constexpr int DiameterBoxX = 176, DiameterBoxY = 30;
constexpr int SettingsOkX = 292, SettingsOkY = 32;
constexpr int SettingsCancelX = 292, SettingsCancelY = 80;
constexpr int EraseAllX = 276, EraseAllY = 176;
constexpr int CalibrateX = 276, CalibrateY = 216;
constexpr int CalibrationCancelX = 100, CalibrationCancelY = 216;

// A value rounded to three decimals, as the program stores calibrated offsets.
bool roundedToThousandths(double v);

// The touches' counters in a script of the simulated arm, each once, in the order of the script.
std::vector<Counters> touchesOf(const QString& script);

// The script of sampledata's "touches": the arm of `model` touches the sphere with a ball of
// diameter `ball` at the probe offsets `offsets`; it latches touch k of a round at 1000 + 400 k ms
// from its start, round after round.
class TouchScript {
public:
    TouchScript(const QString& bin, const E2eDesktop& desktop, const QString& model, double ball,
                const std::array<double, 3>& offsets);

    QString file() const { return file_; }
    const std::vector<Counters>& touches() const { return touches_; }
    // Makes the script hold the arm still at touch `k`, latching it every `period` ms from the
    // first touch's time on.
    void holdAt(size_t k, int period);
    // Starts the arm with the script and `options` besides.
    void startArm(E2eDesktop& desktop, const QStringList& options = {});
    // Waits until 200 ms before the next round of touches begins.
    void beforeNextRound() const;

private:
    QString file_;
    std::vector<Counters> touches_;
    QElapsedTimer armClock_;
};

// Chooses "Calibrate active probe" (tray menu item `item`, as E2eDesktop::trayMenu counts), types
// the diameter 25.4 into the settings dialog and confirms it; the calibration dialog's window, or
// empty when it did not show.
QString openCalibration(E2eDesktop& desktop, int item);
// The same with "Calibrate active probe" chosen by `choose`.
QString openCalibration(E2eDesktop& desktop, const std::function<void()>& choose);

}  // namespace orvix::e2e
