// End-to-end calibration of the active probe with the Wexor or the Tuvik model: the simulated arm
// touches a reference sphere of 25.4 with a probe whose true offsets differ from those in the
// probe database (the touches' counters solved from the sample calibration); "Calibrate active
// probe" is chosen from the tray menu, the diameter typed into the settings dialog, the points
// collected (latched, and on the Tuvik arm also stream points), "Calibrate" clicked and the
// question answered "Yes". The active probe's row must then hold offsets within 0.01 of the true
// ones, rounded to three decimals, and the TCP client's next records, probe list and radius must
// use them.
// Usage: e2e_calibration <folder of the built programs> <Wexor|Tuvik>
#include <QElapsedTimer>
#include <QFile>

#include <cmath>
#include <vector>

#include "E2eDesktop.h"

using namespace orvix::e2e;

namespace {

using Counters = std::array<int, 6>;
constexpr double SphereDiameter = 25.4;
// The first sample probe is stored with 0.012, -0.008, 85.004.
const std::array<double, 3> TrueOffsets{0.352, -0.198, 85.604};

// Places in the dialogs, in pixels from their top left corner: the settings dialog's diameter box
// and "OK" button (Return presses no button) and the calibration dialog's "Erase all measures" and
// "Calibrate" buttons.
constexpr int DiameterBoxX = 176, DiameterBoxY = 30;
constexpr int SettingsOkX = 292, SettingsOkY = 32;
constexpr int EraseAllX = 276, EraseAllY = 176;
constexpr int CalibrateX = 276, CalibrateY = 216;

// The arm's script latches touch k of a round at 1000 + 400 k ms from its start, round after round.
constexpr int FirstTouch = 1000, TouchPeriod = 400;

// The touches' counters in a script of the simulated arm.
std::vector<Counters> touchesOf(const QString& script)
{
    std::vector<Counters> touches;
    for (const QString& line : script.split('\n')) {
        const QStringList words = line.split(' ', Qt::SkipEmptyParts);
        if (words.size() != 8 || words[1] != "counters")
            continue;
        Counters c{};
        for (size_t j = 0; j < 6; ++j)
            c[j] = words[int(j) + 2].toInt();
        if (std::find(touches.begin(), touches.end(), c) == touches.end())
            touches.push_back(c);
    }
    return touches;
}

bool roundedToThousandths(double v) { return std::fabs(v * 1000 - std::nearbyint(v * 1000)) < 1e-6; }

int runTest(const QString& bin, const QString& model)
{
    const bool tuvik = model == "Tuvik";
    E2eDesktop desktop(bin, model);
    const ProbeRow active = desktop.probeRows().value(0);
    const double ball = 2 * active.probe.r;

    // The arm's script: one touch every 200 ms, over and over.
    const QString script =
        runProgram(bin + "/sampledata",
                   {"touches", model, desktop.program(), QString::number(SphereDiameter), QString::number(ball),
                    QString::number(TrueOffsets[0]), QString::number(TrueOffsets[1]), QString::number(TrueOffsets[2])});
    const std::vector<Counters> touches = touchesOf(script);
    if (touches.size() < 20)
        fail(QStringLiteral("sampledata wrote %1 touches").arg(touches.size()));
    QFile file(desktop.folder() + "/touches.script");
    if (!file.open(QIODevice::WriteOnly) || file.write(script.toLatin1()) != script.size())
        fail("cannot write the arm's script");
    file.close();
    // On the Tuvik arm button 1 is held, so that the frames are stream points while streaming.
    QStringList options{"--script", file.fileName()};
    if (tuvik)
        options << "--set"
                << "buttons 0x10"
                << "--set"
                << "streampoints on";
    QElapsedTimer armClock;
    armClock.start();
    desktop.startArm(options);
    desktop.startOrvix();
    // Waits until 200 ms before the next round of touches begins.
    const qint64 round = qint64(TouchPeriod) * qint64(touches.size());
    auto beforeNextRound = [&] {
        const qint64 now = armClock.elapsed() + 200;
        const qint64 next = FirstTouch + ((now - FirstTouch) / round + 1) * round;
        pause(int(next - now));
    };

    const bool open = desktop.trayMenuUntil(
        1, [&] { return !desktop.waitPoint(1, 100).isEmpty(); }, 5000);
    check(open, "point records arrive after \"Open Connection\"");

    // "Calibrate active probe": above "Exit" (and the stream items on the Tuvik model).
    QString settings;
    desktop.chooseUntil([&] { desktop.trayMenu(tuvik ? -4 : -2); },
                        [&] { return !(settings = desktop.waitWindow("^ Calibration settings$", 100)).isEmpty(); },
                        3000);
    check(!settings.isEmpty(), "\"Calibrate active probe\" shows the calibration settings");
    desktop.windowClick(settings, DiameterBoxX, DiameterBoxY);
    desktop.windowKeys(settings, {"ctrl+a", "2", "5", "period", "4"});
    desktop.windowClick(settings, SettingsOkX, SettingsOkY);
    const QString dialog = desktop.waitWindow("^Probe calibration$", 5000);
    check(!dialog.isEmpty() && desktop.waitWindow("^ Calibration settings$", 0).isEmpty(),
          "\"OK\" with the diameter 25.4 shows the calibration dialog");

    // The points of one whole round of latched touches (the calibration's centre starts from the
    // first ten), on the Tuvik arm then a round of stream points.
    beforeNextRound();
    desktop.windowClick(dialog, EraseAllX, EraseAllY);
    beforeNextRound();
    if (tuvik) {
        desktop.client().write(":F");
        beforeNextRound();
        desktop.client().write(":G");
    }
    desktop.windowClick(dialog, CalibrateX, CalibrateY);
    const QString question = desktop.waitWindow("^Orvix$", 20000);
    check(!question.isEmpty(), "\"Calibrate\" asks whether to accept the calibration");
    desktop.windowKeys(question, {"Return"});
    check(waitFor([&] { return desktop.waitWindow("^Probe calibration$", 0).isEmpty(); }, 5000),
          "\"Yes\" ends the calibration");

    // The active probe's row.
    const ProbeRow calibrated = desktop.probeRows().value(0);
    const std::array<double, 3> offsets{calibrated.probe.x, calibrated.probe.y, calibrated.probe.z};
    bool close = calibrated.id == active.id;
    bool rounded = true;
    for (size_t i = 0; i < 3; ++i) {
        close = close && std::fabs(offsets[i] - TrueOffsets[i]) <= 0.01 + 1e-9;
        rounded = rounded && roundedToThousandths(offsets[i]);
    }
    const QString stored = QStringLiteral("%1 %2 %3").arg(offsets[0]).arg(offsets[1]).arg(offsets[2]);
    check(close, QStringLiteral("the active probe's offsets lie within 0.01 of the true ones: %1").arg(stored));
    check(rounded, QStringLiteral("and are rounded to three decimals: %1").arg(stored));

    // The next records use the new offsets: their tip is the tip of one of the touches.
    Probe probe = active.probe;
    probe.x = offsets[0];
    probe.y = offsets[1];
    probe.z = offsets[2];
    std::vector<std::array<double, 3>> tips;
    for (const Counters& c : touches)
        tips.push_back(desktop.expectedPoint(c, probe, 20, 20).tip);
    auto withNewOffsets = [&](const QStringList& f) {
        return f.size() == 16 && f[1] == "A" &&
               std::any_of(tips.begin(), tips.end(), [&](const auto& tip) { return pointIs(f, 2, tip); });
    };
    check(!desktop.waitRecord(withNewOffsets, 3000).isEmpty(), "the next point records carry the new offsets");
    desktop.client().write(":B");
    const QStringList list = desktop.waitRecord([](const QStringList& f) { return f.size() > 6 && f[1] == "B"; }, 3000);
    check(list.size() > 6 && near(list[5], offsets[2]),
          QStringLiteral("\"B\" lists the active probe with its new Z: %1").arg(list.join(':')));
    desktop.client().write(QStringLiteral(":C:%1").arg(active.code).toLatin1());
    const QStringList radius =
        desktop.waitRecord([](const QStringList& f) { return f.size() > 1 && f[1] == "C"; }, 3000);
    check(radius.size() == 4 && near(radius[2], active.probe.r),
          QStringLiteral("\"C\" answers its radius: %1").arg(radius.join(':')));
    check(!desktop.waitRecord(withNewOffsets, 3000).isEmpty(), "the probe chosen by its code keeps the new offsets");

    desktop.exitProgram();
    return failures() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const QString model = argc == 3 ? QString::fromLocal8Bit(argv[2]) : QString();
    if (model != "Wexor" && model != "Tuvik") {
        std::fprintf(stderr, "usage: e2e_calibration <folder of the built programs> <Wexor|Tuvik>\n");
        return 2;
    }
    return e2eMain(2, argv, "e2e_calibration", [&](const QString& bin) { return runTest(bin, model); });
}
