// Timing program of the probe calibration dialog:
//  1. from "Calibrate" to the question, through the real dialog (shown) and the Wexor driver's
//     search, which lets pending messages run as in the program, for 10, 100, 1000 and 5000
//     stored points: touches of a 25.4 sphere solved from the sample calibration (a round of the
//     sample-data program's script, repeated), stored by the dialog's own ticks;
//  2. the processor time the program spends while the shown dialog collects at 10 ms, with the
//     Wexor driver polling the simulated arm (armsim, another process) through VantuComm.so, and
//     with a driver whose poll only replays readings (the dialog's own cost).
// Usage: bench_calibration_dialog [seconds of collecting]   (default 10; QT_QPA_PLATFORM=offscreen)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "CommWindow.h"
#include "arm/CWexor.h"
#include "arm/Module1Arm.h"
#include "arm/clsKelmoInterface.h"
#include "calibration/frmProbeCalibration.h"
#include "common/ProgramDirectory.h"
#include "kinematics/CMathModel.h"
#include "kit/MsgBox.h"
#include "settings/Module1.h"
#include "windows/OrvixApplication.h"

using namespace orvix;

namespace {

using Touch = std::array<int, 6>;

// The Wexor driver whose poll replays readings instead of asking the arm: each poll computes the
// next touch as a latched point (or, with `latched` false, the first touch as a current point).
class ReplayWexor : public CWexor {
public:
    std::vector<Touch> touches;
    bool latched = true;
    size_t next = 0;

    bool IsConnected() override { return true; }
    int16_t UpdateProperties(int16_t& CodPoint, double x, double y, double z, double r, const std::string&,
                             std::optional<double>, std::optional<double>, std::optional<double>) override
    {
        const Touch& t = touches[latched ? next++ % touches.size() : 0];
        Counters counters(7, 0.0);
        for (size_t j = 0; j < 6; ++j)
            counters[j + 1] = t[j];
        model().setTempIn(20);
        model().setTempOut(20);
        int16_t code = latched ? CodPointLatched : CodPointCurrent;
        CalcPoints(code, x, y, z, r, counters);
        CodPoint = code;
        return 0;
    }
};

class Caller : public QWidget, public CalibrationCaller {
public:
    QWidget* callerWindow() override { return this; }
};

void fail(const char* what)
{
    std::fprintf(stderr, "bench_calibration_dialog: %s\n", what);
    std::exit(1);
}

double processSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The calibration dialog loaded for a sphere of 25.4 and the first sample probe.
std::unique_ptr<frmProbeCalibration> loadedDialog(Caller& caller)
{
    caller.cParams = NewCollection({{"Tipo Procedura", "SFERA"},
                                    {"Diametro Sfera", 25.4},
                                    {"ProbeX", 0.012},
                                    {"ProbeY", -0.008},
                                    {"ProbeZ", 85.004},
                                    {"ProbeR", 3.0},
                                    {"ProbeType", "T"}});
    auto dialog = std::make_unique<frmProbeCalibration>(caller);
    dialog->Form_Load();
    return dialog;
}

void timeCalibrate(Caller& caller, ReplayWexor& driver)
{
    std::printf("From \"Calibrate\" to the question (Wexor driver's search; 25.4 sphere, sample calibration):\n");
    for (int points : {10, 100, 1000, 5000}) {
        std::vector<double> seconds;
        QString question;
        for (int run = 0; run < (points >= 1000 ? 3 : 5); ++run) {
            auto dialog = loadedDialog(caller);
            driver.latched = true;
            driver.next = 0;
            for (int i = 0; i < points; ++i)
                dialog->Timer1_Timer();
            if (dialog->Count() != points)
                fail("the dialog did not store every point");
            dialog->show();
            QCoreApplication::processEvents();
            QElapsedTimer clock;
            double elapsed = 0;
            setQuestionHook([&](const QString& text, QMessageBox::Icon, const QString&) {
                elapsed = double(clock.nsecsElapsed()) * 1e-9;
                question = text;
                return false;
            });
            clock.start();
            dialog->cmdOK_Click();
            setQuestionHook({});
            seconds.push_back(elapsed);
            dialog->Form_Unload();
        }
        std::sort(seconds.begin(), seconds.end());
        std::printf("  %5d points: median %8.1f ms, fastest %8.1f ms (%zu runs)  %s\n", points,
                    seconds[seconds.size() / 2] * 1e3, seconds.front() * 1e3, seconds.size(), qPrintable(question));
    }
}

// Processor time of this process per second of wall time while the shown dialog collects.
double collectLoad(Caller& caller, int seconds)
{
    auto dialog = loadedDialog(caller);
    dialog->show();
    QElapsedTimer wall;
    wall.start();
    const double start = processSeconds();
    QTimer::singleShot(seconds * 1000, dialog.get(), [&] { dialog->cmdCancel_Click(); });
    dialog->showModal();
    const double used = processSeconds() - start;
    const double load = used / (double(wall.nsecsElapsed()) * 1e-9);
    dialog->Form_Unload();
    return load;
}

}  // namespace

int main(int argc, char** argv)
{
    // The program's application object: the search lets pending messages run as in the program.
    OrvixApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const QString bin = QCoreApplication::applicationDirPath() + "/..";
    QTemporaryDir dir;
    const QString folder = dir.path();
    if (QProcess::execute(bin + "/sampledata", {"model", "Wexor", folder}) != 0)
        fail("sampledata model failed");
    QProcess touchesRun;
    touchesRun.start(bin + "/sampledata", {"touches", "Wexor", folder, "25.4", "6", "0.352", "-0.198", "85.604"});
    touchesRun.waitForFinished(60000);
    std::vector<Touch> touches;
    for (const QString& line : QString::fromLatin1(touchesRun.readAllStandardOutput()).split('\n')) {
        const QStringList words = line.split(' ', Qt::SkipEmptyParts);
        if (words.size() != 8 || words[1] != "counters")
            continue;
        Touch t{};
        for (size_t j = 0; j < 6; ++j)
            t[j] = words[int(j) + 2].toInt();
        if (std::find(touches.begin(), touches.end(), t) != touches.end())
            break;  // one round
        touches.push_back(t);
    }
    if (touches.size() < 10)
        fail("sampledata touches gave too few touches");
    QFile::link(bin + "/VantuComm.so", folder + "/VantuComm.so");
    setProgramDirectory(folder.toStdString());
    ButtonSounds = false;
    Caller caller;

    // 1. The search through the dialog.
    auto replay = std::make_shared<ReplayWexor>();
    replay->touches = touches;
    SetArmInterface(std::make_unique<clsKelmoInterface>());
    ArmInterface().setKelmo_Arm(replay);
    ArmInterface().Init(1);
    timeCalibrate(caller, *replay);

    // 2. Collecting at 10 ms: the dialog over a replaying driver (a current point each tick).
    replay->latched = false;
    std::printf("Processor use while the shown dialog collects at 10 ms (%d s each):\n", seconds);
    std::printf("  replayed readings (the dialog's own cost): %5.1f %% of one core\n",
                100 * collectLoad(caller, seconds));

    // ... and the Wexor driver polling the simulated arm.
    const QString devices = folder + "/dosdevices";
    QDir().mkpath(devices);
    QProcess armsim;
    armsim.start(bin + "/armsim", {"--model", "wexor", "--link", devices, "--port", "3", "--set", "temps 20 20",
                                   "--set", "counters 2000 4000 -6000 3600 0 0"});
    QElapsedTimer waiting;
    waiting.start();
    while (!QFile::exists(devices + "/com3") && waiting.elapsed() < 5000)
        QThread::msleep(20);
    qputenv("ORVIX_DOSDEVICES", devices.toLocal8Bit());
    SetArmInterface(std::make_unique<clsKelmoInterface>());
    ArmInterface().setKelmo_Arm(std::make_shared<CWexor>());
    ArmInterface().Init(3);
    CommWindow window{};
    setMainWindowHandle(&window);
    ArmInterface().OpenConnection();
    if (!ArmInterface().IsConnected())
        fail("the Wexor driver does not reach the simulated arm");
    std::printf("  Wexor driver polling the simulated arm:     %5.1f %% of one core\n",
                100 * collectLoad(caller, seconds));
    ArmInterface().CloseConnection();
    setMainWindowHandle(nullptr);
    SetArmInterface(nullptr);
    armsim.terminate();
    armsim.waitForFinished(3000);
    setProgramDirectory("");
    return 0;
}
