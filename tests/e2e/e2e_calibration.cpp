// End-to-end calibration of the active probe with the Wexor or the Tuvik model: the simulated arm
// touches a reference sphere of 25.4 with a probe whose true offsets differ from those in the
// probe database (the touches' counters solved from the sample calibration); "Calibrate active
// probe" is chosen from the tray menu, the diameter typed into the settings dialog, the points
// collected (latched, and on the Tuvik arm also stream points), "Calibrate" clicked and the
// question answered "Yes". The active probe's row must then hold offsets within 0.01 of the true
// ones, rounded to three decimals, and the TCP client's next records, probe list and radius must
// use them.
// With "stream" (the Tuvik model, as the README's calibration run) "Start stream" is chosen before
// "Calibrate active probe": every touch gives the dialog many stream points, and the row must then
// hold offsets within 0.05 of the true ones.
// With "long" (the Wexor model) the active probe's row is stored 16 mm too long before Orvix starts
// (farther off than the sphere's radius and the ball's) and half a round of touches collected: the
// row must then hold offsets within 0.05 of the true ones all the same.
// With "held" the Wexor arm is held still at one touch and latches it over and over: "Calibrate"
// is refused with a box that says why and what to do, the probe's row keeps its offsets, and the
// dialog goes on collecting until "Cancel".
// Usage: e2e_calibration <folder of the built programs> <Wexor|Tuvik> [held|stream|long]
#include <QSqlDatabase>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>
#include <vector>

#include "E2eCalibration.h"

using namespace orvix::e2e;

namespace {

// The first sample probe is stored with 0.012, -0.008, 85.004.
const std::array<double, 3> TrueOffsets{0.352, -0.198, 85.604};

// Stores the probe row `id` with the length Z, as another program would before Orvix starts.
void storeLength(const E2eDesktop& desktop, const QString& model, qint64 id, double z)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("e2e-length"));
        db.setDatabaseName(desktop.program() + "/" + model + ".mdb");
        if (!db.open())
            fail("cannot open the probe database");
        QSqlQuery q(db);
        q.prepare(QStringLiteral("UPDATE Tastatore SET Z = ? WHERE IdTastatore = ?"));
        q.addBindValue(z);
        q.addBindValue(id);
        if (!q.exec() || q.numRowsAffected() != 1)
            fail("cannot store the probe's length");
    }
    QSqlDatabase::removeDatabase(QStringLiteral("e2e-length"));
}

int runTest(const QString& bin, const QString& model, bool streamFirst, bool longProbe)
{
    const bool tuvik = model == "Tuvik";
    E2eDesktop desktop(bin, model);
    if (longProbe)
        storeLength(desktop, model, desktop.probeRows().value(0).id, TrueOffsets[2] + 16);
    const ProbeRow active = desktop.probeRows().value(0);
    const double ball = 2 * active.probe.r;

    TouchScript script(bin, desktop, model, ball, TrueOffsets);
    const std::vector<Counters>& touches = script.touches();
    // On the Tuvik arm button 1 is held, so that the frames are stream points while streaming.
    QStringList options;
    if (tuvik)
        options << "--set"
                << "buttons 0x10"
                << "--set"
                << "streampoints on";
    script.startArm(desktop, options);
    desktop.startOrvix();

    const bool open = desktop.trayMenuUntil(
        1, [&] { return !desktop.waitPoint(1, 100).isEmpty(); }, 5000);
    check(open, "point records arrive after \"Open Connection\"");

    if (streamFirst) {
        // "Start stream", third from the bottom, until stream points arrive.
        const bool streaming = desktop.chooseUntil([&] { desktop.trayMenu(-3); },
                                                   [&] { return !desktop.waitPoint(3, 100).isEmpty(); }, 3000);
        check(streaming, "stream points arrive after \"Start stream\"");
    }

    // "Calibrate active probe": above "Exit" (and the stream items on the Tuvik model).
    const QString dialog = openCalibration(desktop, tuvik ? -4 : -2);

    // The points of one whole round of latched touches (the calibration's centre starts from the
    // first ten), on the Tuvik arm then a round of stream points; streaming from the start, half a
    // round of stream points, a score of them at each touch.
    script.beforeNextRound();
    desktop.windowClick(dialog, EraseAllX, EraseAllY);
    if (streamFirst || longProbe)
        pause(200 + 12 * 400);  // half a round: on these the search alone stops far off
    else
        script.beforeNextRound();
    if (tuvik && !streamFirst) {
        desktop.client().write(":F");
        script.beforeNextRound();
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
    const double tolerance = streamFirst || longProbe ? 0.05 : 0.01;
    for (size_t i = 0; i < 3; ++i) {
        close = close && std::fabs(offsets[i] - TrueOffsets[i]) <= tolerance + 1e-9;
        rounded = rounded && roundedToThousandths(offsets[i]);
    }
    const QString stored = QStringLiteral("%1 %2 %3").arg(offsets[0]).arg(offsets[1]).arg(offsets[2]);
    check(close, QStringLiteral("the active probe's offsets lie within %1 of the true ones: %2").arg(tolerance).arg(stored));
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

// The arm held still: "Calibrate" after `wait` ms of latched points gives the refusal's box.
void calibrateHeld(E2eDesktop& desktop, const QString& dialog, int wait, const QString& when)
{
    desktop.windowClick(dialog, EraseAllX, EraseAllY);
    pause(wait);
    const qsizetype before = desktop.shownBoxes().size();
    desktop.windowClick(dialog, CalibrateX, CalibrateY);
    check(waitFor([&] { return desktop.shownBoxes().size() > before; }, 20000),
          QStringLiteral("\"Calibrate\" %1 shows a box").arg(when));
    const ShownBox box = desktop.shownBoxes().value(before);
    check(box.icon == 2 && box.text == QStringLiteral("The calibration was not computed: the probe turned by only "
                                                      "0.0\u00b0 between the readings (at least 5\u00b0 are needed), "
                                                      "so they cannot tell its offsets. Touch the sphere (or the "
                                                      "cone) from more directions, turning the probe. If the "
                                                      "points collected so far are the cause, \"Erase all "
                                                      "measures\" drops them (\"Erase last measure\" or arm "
                                                      "button 3 drops the last one)."),
          QStringLiteral("which says why the points held still are refused and what to do: %1").arg(box.text));
    check(desktop.answerBox(5000), "\"OK\" closes the box");
    check(!desktop.waitWindow("^Probe calibration$", 0).isEmpty(), "the calibration dialog stays");
}

int runHeld(const QString& bin)
{
    E2eDesktop desktop(bin, "Wexor");
    const ProbeRow active = desktop.probeRows().value(0);
    TouchScript script(bin, desktop, "Wexor", 2 * active.probe.r, TrueOffsets);
    constexpr int Period = 200;
    script.holdAt(0, Period);
    script.startArm(desktop);
    desktop.startOrvix();
    // The arm latches at every poll: most records carry the latched point's code, any will do.
    const bool open = desktop.trayMenuUntil(
        1,
        [&] {
            return !desktop.waitRecord([](const QStringList& f) { return f.size() == 16 && f[1] == "A"; }, 100)
                        .isEmpty();
        },
        5000);
    check(open, "point records arrive after \"Open Connection\"");
    const QString dialog = openCalibration(desktop, -2);

    // Some 25 latches, and a loaded machine that drops some of them still keeps the ten that the
    // search needs before it runs at all; after the refusal, as many again collected anew.
    calibrateHeld(desktop, dialog, 25 * Period, "on points held still");
    calibrateHeld(desktop, dialog, 25 * Period, "on points collected after the refusal");

    desktop.windowClick(dialog, CalibrationCancelX, CalibrationCancelY);
    check(waitFor([&] { return desktop.waitWindow("^Probe calibration$", 0).isEmpty(); }, 5000),
          "\"Cancel\" ends the calibration");
    const ProbeRow after = desktop.probeRows().value(0);
    check(after.id == active.id && after.probe.x == active.probe.x && after.probe.y == active.probe.y &&
              after.probe.z == active.probe.z,
          QStringLiteral("the active probe's row keeps its offsets: %1 %2 %3")
              .arg(after.probe.x)
              .arg(after.probe.y)
              .arg(after.probe.z));
    desktop.exitProgram();
    return failures() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const QString model = argc >= 3 ? QString::fromLocal8Bit(argv[2]) : QString();
    const QString mode = argc == 4 ? QString::fromLocal8Bit(argv[3]) : QString();
    const bool held = mode == "held" && model == "Wexor";
    const bool stream = mode == "stream" && model == "Tuvik";
    const bool longProbe = mode == "long" && model == "Wexor";
    if ((model != "Wexor" && model != "Tuvik") || (argc == 4 && !held && !stream && !longProbe) || argc > 4) {
        std::fprintf(stderr, "usage: e2e_calibration <folder of the built programs> <Wexor|Tuvik> (or Wexor held, "
                             "Wexor long or Tuvik stream)\n");
        return 2;
    }
    return e2eMain(2, argv, "e2e_calibration",
                   [&](const QString& bin) { return held ? runHeld(bin) : runTest(bin, model, stream, longProbe); });
}
