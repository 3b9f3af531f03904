// Time from choosing "Probe settings" and "Select active probe" in the Wexor window's menu to the
// probe editor and the selection dialog painted on screen, over a table of 1,000 probes (the
// selection dialog's active row is the last one); the program's resident memory before and with
// the editor open; the time of the editor's "Exit", which renumbers the codes; and the time of the
// editor's "Save" of a changed row and of a new row.
// Usage: bench_probe_dialogs [probes] [runs]  (default 1000 and 20; runs under any Qt platform,
// QT_QPA_PLATFORM=offscreen or a display)
#include "arm/CArm.h"
#include "arm/Module1Arm.h"
#include "arm/clsKelmoInterface.h"
#include "common/ProgramDirectory.h"
#include "probes/frmRicTastatore.h"
#include "probes/frmTastatore.h"
#include "settings/Module1.h"
#include "windows/frmWexor.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

class StillArm : public orvix::CArm {
public:
    std::string Name() const override { return "Wexor"; }
    int16_t NumberOfAxis() const override { return 6; }
    void CloseConnection(CommWindow*) override {}
    bool IsConnected() override { return false; }
};

// Resident memory of this process in kB.
long residentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

bool makeDatabase(const QString& file, int probes)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bench");
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            ok = q.exec(
                "CREATE TABLE Tastatore (IdTastatore INTEGER PRIMARY KEY, Codice INTEGER, Descrizione TEXT, "
                "X REAL, Y REAL, Z REAL, R REAL, XP REAL, YP REAL, ZP REAL, TipoTastatore TEXT)");
            db.transaction();
            q.prepare("INSERT INTO Tastatore VALUES (?, ?, ?, ?, ?, ?, ?, 0, 0, 0, ?)");
            for (int i = 1; i <= probes && ok; ++i) {
                for (const QVariant& v : {QVariant(i), QVariant(i), QVariant(QString("BALL %1 MM").arg(i)),
                                          QVariant(0.012 * i), QVariant(-0.008 * i), QVariant(50.0 + i % 100),
                                          QVariant(1.0 + i % 5), QVariant(i % 3 ? "T" : "R")})
                    q.addBindValue(v);
                ok = q.exec();
            }
            db.commit();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase("bench");
    return ok;
}

// Notes the first paint of a dialog of type D after `start`, then runs `then` on it.
template <class D>
class FirstPaint : public QObject {
public:
    FirstPaint(QElapsedTimer& clock, std::function<void(D&)> then) : clock_(clock), then_(std::move(then))
    {
        qApp->installEventFilter(this);
    }
    ~FirstPaint() override { qApp->removeEventFilter(this); }
    double ms = -1;
    long rssKb = -1;

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && ms < 0) {
            if (auto* dialog = qobject_cast<D*>(object)) {
                ms = double(clock_.nsecsElapsed()) / 1e6;
                rssKb = residentKb();
                QTimer::singleShot(0, dialog, [this, dialog] { then_(*dialog); });
            }
        }
        return false;
    }

private:
    QElapsedTimer& clock_;
    std::function<void(D&)> then_;
};

struct Figures {
    std::vector<double> shown;  // ms, each run
    long rssKb = -1;            // with the dialog open, the last run
};

template <class D>
Figures measure(QAction* item, int runs, const std::function<void(D&)>& then)
{
    Figures figures;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        FirstPaint<D> paint(clock, then);
        clock.start();
        item->trigger();  // returns when the dialog has closed
        figures.shown.push_back(paint.ms);
        figures.rssKb = paint.rssKb;
    }
    return figures;
}

void report(const char* what, const Figures& f)
{
    std::vector<double> sorted = f.shown;
    std::sort(sorted.begin(), sorted.end());
    std::printf("%-42s first %7.1f ms   median %7.1f ms   max %7.1f ms   (%zu runs)\n", what, f.shown.front(),
                sorted[sorted.size() / 2], sorted.back(), sorted.size());
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int probes = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 20;

    QTemporaryDir dir;
    const QString bin = QCoreApplication::applicationDirPath() + "/../";
    for (const char* icon : {"Connected.ico", "Disconnected.ico"})
        QFile::copy(bin + icon, dir.path() + "/" + icon);
    if (!makeDatabase(dir.path() + "/Wexor.mdb", probes)) {
        std::fprintf(stderr, "cannot write the probe database\n");
        return 1;
    }
    orvix::setProgramDirectory(dir.path().toStdString());
    orvix::SetArmInterface(std::make_unique<orvix::clsKelmoInterface>());
    orvix::ArmInterface().setKelmo_Arm(std::make_shared<StillArm>());
    for (quint16 port = 20000; port < 30000; ++port) {
        QTcpServer free;
        if (free.listen(QHostAddress::LocalHost, port)) {
            orvix::TcpLocalPort = int16_t(port);
            break;
        }
    }

    const long before = residentKb();
    orvix::frmWexor window;
    orvix::MainForm = &window;
    orvix::setMainWindowHandle(window.windowHandle());
    window.Load();
    const long loaded = residentKb();

    std::printf("%d probes, platform %s\n", probes, qPrintable(QGuiApplication::platformName()));
    const Figures editor = measure<orvix::frmTastatore>(window.menuItem("mnuProbeSettings"), runs,
                                                        [](orvix::frmTastatore& dialog) { dialog.close(); });
    report("\"Probe settings\" to editor shown", editor);
    orvix::ActiveProbeCode = probes;  // the selection dialog shows its last row
    const Figures selection = measure<orvix::frmRicTastatore>(
        window.menuItem("mnuSelectProbe"), runs, [](orvix::frmRicTastatore& dialog) { dialog.cmdEsci_Click(); });
    report("\"Select active probe\" to shown", selection);

    // "Exit" with every code to change (the codes moved on by one before each run), and with none.
    const auto moveCodesOn = [&] {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bench");
            db.setDatabaseName(dir.path() + "/Wexor.mdb");
            db.open();
            QSqlQuery(db).exec("UPDATE Tastatore SET Codice = Codice + 1");
            db.close();
        }
        QSqlDatabase::removeDatabase("bench");
    };
    auto exitTime = [&](const char* what, bool codesToChange) {
        Figures exits;
        for (int run = 0; run < runs; ++run) {
            if (codesToChange)
                moveCodesOn();
            QElapsedTimer exitClock;
            measure<orvix::frmTastatore>(window.menuItem("mnuProbeSettings"), 1, [&](orvix::frmTastatore& dialog) {
                exitClock.start();
                dialog.cmdEsci_Click();
                exits.shown.push_back(double(exitClock.nsecsElapsed()) / 1e6);
            });
        }
        report(what, exits);
    };
    exitTime("editor's \"Exit\", every code to change", true);
    exitTime("editor's \"Exit\", no code to change", false);

    // The editor's "Save": of the last row with its description changed, and of a new row (each
    // new row makes the table one row longer).
    auto saveTime = [&](const char* what, const char* key) {
        Figures saves;
        measure<orvix::frmTastatore>(window.menuItem("mnuProbeSettings"), 1, [&](orvix::frmTastatore& dialog) {
            auto* description = dialog.findChild<QLineEdit*>("txtDescrizione");
            for (int run = 0; run < runs; ++run) {
                dialog.Toolbar1_ButtonClick(key);
                description->setText(QString("SAVED %1").arg(run));
                QElapsedTimer clock;
                clock.start();
                dialog.Toolbar1_ButtonClick("btnSave");
                saves.shown.push_back(double(clock.nsecsElapsed()) / 1e6);
            }
            dialog.close();
        });
        report(what, saves);
    };
    saveTime("editor's \"Save\", a row changed", "btnLast");
    saveTime("editor's \"Save\", a new row", "btnNew");
    std::printf(
        "resident memory: %ld kB before the window, %ld kB loaded, %ld kB with the editor open, %ld kB "
        "with the selection dialog open\n",
        before, loaded, editor.rssKb, selection.rssKb);
    window.ExitProgram();
    return 0;
}
