/*
 * Supplies the scripted arm input and dialog steps for the calibration tests. sampledata writes a
 * script of touches on the reference sphere, touchesOf keeps each distinct set of counters, and
 * TouchScript stores the script in the desktop's folder, can replace it with one holding a single
 * touch, starts armsim with it and times waits against its rounds. openCalibration drives the tray
 * menu to the settings dialog, types the diameter and returns the calibration dialog's window.
 * beforeNextRound measures from the clock that startArm starts, so it is meaningful only after
 * startArm.
 */
#include "E2eCalibration.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace orvix::e2e {

namespace {
// First touch at 1000 ms and 400 ms between touches, matching the script's timing; holdAt and
// beforeNextRound both rely on them.
constexpr int FirstTouch = 1000, TouchPeriod = 400;
}  // namespace

// Example: 1.234 scales to 1234, which is 0 from the nearest integer, so true; 1.2345 is 0.5 off,
// so false. The 1e-6 absorbs the binary error of the multiplication.
bool roundedToThousandths(double v) { return std::fabs(v * 1000 - std::nearbyint(v * 1000)) < 1e-6; }

std::vector<Counters> touchesOf(const QString& script)
{
    std::vector<Counters> touches;
    for (const QString& line : script.split('\n')) {
        const QStringList words = line.split(' ', Qt::SkipEmptyParts);
        // A counters line has eight words: the time, "counters" and six counters; every other line
        // is skipped.
        if (words.size() != 8 || words[1] != "counters")
            continue;
        Counters c{};
        for (size_t j = 0; j < 6; ++j)
            c[j] = words[int(j) + 2].toInt();
        // The same touch repeats round after round, so a counter set is kept once, at its first
        // place in the script.
        if (std::find(touches.begin(), touches.end(), c) == touches.end())
            touches.push_back(c);
    }
    return touches;
}

TouchScript::TouchScript(const QString& bin, const E2eDesktop& desktop, const QString& model, double ball,
                         const std::array<double, 3>& offsets)
    : file_(desktop.folder() + "/touches.script")
{
    const QString script =
        runProgram(bin + "/sampledata",
                   {"touches", model, desktop.program(), QString::number(SphereDiameter), QString::number(ball),
                    QString::number(offsets[0]), QString::number(offsets[1]), QString::number(offsets[2])});
    touches_ = touchesOf(script);
    // Fewer than 20 distinct touches fails the test by exception before any file is written.
    if (touches_.size() < 20)
        fail(QStringLiteral("sampledata wrote %1 touches").arg(touches_.size()));
    QFile file(file_);
    // toLatin1 gives one byte per character, so a complete write returns exactly script.size().
    if (!file.open(QIODevice::WriteOnly) || file.write(script.toLatin1()) != script.size())
        fail("cannot write the arm's script");
}

void TouchScript::holdAt(size_t k, int period)
{
    QString counters;
    for (int c : touches_.at(k))
        counters += QStringLiteral(" %1").arg(c);
    QString script = QStringLiteral("0 temps 20 20\n0 zero 0x3f\n");
    // From 1000 ms up to 1800 s, each step writes a counters line and a latch line with the same
    // time and counters.
    for (int t = FirstTouch; t <= 1800 * 1000; t += period)
        script += QStringLiteral("%1 counters%2\n%1 latch 4%2\n").arg(t).arg(counters);
    QFile file(file_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(script.toLatin1()) != script.size())
        fail("cannot write the arm's script");
}

void TouchScript::startArm(E2eDesktop& desktop, const QStringList& options)
{
    // Started just before armsim, so its elapsed time tracks the script's clock closely.
    armClock_.start();
    desktop.startArm(QStringList{"--script", file_} + options);
}

void TouchScript::beforeNextRound() const
{
    const qint64 round = qint64(TouchPeriod) * qint64(touches_.size());
    const qint64 now = armClock_.elapsed() + 200;
    // Rounds start at 1000 + m*round. Example: 25 touches give round = 10000; at elapsed 12300,
    // now = 12500 and next = 1000 + (11500/10000 + 1)*10000 = 21000. The pause of 8500 ms ends at
    // elapsed 20800, 200 ms before that start.
    const qint64 next = FirstTouch + ((now - FirstTouch) / round + 1) * round;
    pause(int(next - now));
}

QString openCalibration(E2eDesktop& desktop, int item)
{
    return openCalibration(desktop, [&] { desktop.trayMenu(item); });
}

QString openCalibration(E2eDesktop& desktop, const std::function<void()>& choose)
{
    QString settings;
    desktop.chooseUntil(choose,
                        [&] { return !(settings = desktop.waitWindow("^ Calibration settings$", 100)).isEmpty(); },
                        3000);
    check(!settings.isEmpty(), "\"Calibrate active probe\" shows the calibration settings");
    if (settings.isEmpty())
        return QString();
    // A loaded machine may lose the click into the box or a key: while the settings stay open, the
    // diameter is typed again (the box that asks for a valid diameter is answered first).
    QString dialog;
    // At most three tries, and retries go on only while the settings stay open and no other
    // "Orvix" box remains.
    for (int attempt = 0; attempt < 3 && dialog.isEmpty(); ++attempt) {
        if (attempt > 0) {
            const QList<ShownBox> boxes = desktop.shownBoxes();
            if (!boxes.isEmpty() && boxes.last().text == "Enter a valid diameter!")
                desktop.answerBox(1000);
            // Stops when the settings window has closed or a box titled "Orvix" is still up, since
            // retyping would not help then.
            if (desktop.waitWindow("^ Calibration settings$", 0).isEmpty() || !desktop.waitWindow("^Orvix$", 0).isEmpty())
                break;
            std::printf("no calibration dialog after \"OK\": the diameter is typed again\n");
        }
        desktop.windowClick(settings, DiameterBoxX, DiameterBoxY);
        // ctrl+a selects the box's current text, so the keys replace it with 25.4.
        desktop.windowKeys(settings, {"ctrl+a", "2", "5", "period", "4"});
        desktop.windowClick(settings, SettingsOkX, SettingsOkY);
        dialog = desktop.waitWindow("^Probe calibration$", 5000);
    }
    // Passes only when the calibration dialog showed and the settings dialog has closed.
    check(!dialog.isEmpty() && desktop.waitWindow("^ Calibration settings$", 0).isEmpty(),
          "\"OK\" with the diameter 25.4 shows the calibration dialog");
    return dialog;
}

}  // namespace orvix::e2e
