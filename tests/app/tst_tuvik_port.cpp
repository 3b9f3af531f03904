// The Tuvik window's "Open Connection" over the real driver and wireless link library: a port that
// does not open is refused at once with why (which device, the system's reason), leaves the window
// unhooked and says nothing of a connection; a port that opens on an arm that stays silent counts
// as connected, and the watchdog watches it.
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <pty.h>
#include <unistd.h>

#include "AppFixtures.h"
#include "DataServerFixtures.h"
#include "WindowFixtures.h"
#include "WindowWorld.h"
#include "arm/CTuvik.h"
#include "arm/Module1Arm.h"
#include "arm/SubClassing.h"
#include "settings/Module1.h"
#include "windows/CTrayIcon.h"
#include "windows/frmTuvik.h"

using namespace orvix;

class TuvikPortTest : public QObject {
    Q_OBJECT

private slots:
    void aPortThatDoesNotOpenIsRefusedWithWhy_data()
    {
        QTest::addColumn<QString>("device");   // what com1 links to; empty: nothing
        QTest::addColumn<QString>("balloon");  // %1: the folder of the COM-port links
        QTest::newRow("no device") << ""
                                   << "3\tImpossible to connect the arm!\\nVantuWiFiComm: cannot open COM1 (%1/com1): "
                                      "no such device (No such file or directory)";
        QTest::newRow("a device that is no serial line")
            << "/dev/null"
            << "3\tImpossible to connect the arm!\\nVantuWiFiComm: cannot open COM1 (%1/com1): the device refused the "
               "line settings (Inappropriate ioctl for device)";
        QTest::newRow("a serial line with a silent arm") << "pty"
                                                         << "1\tArm connected!";
    }
    void aPortThatDoesNotOpenIsRefusedWithWhy()
    {
        QFETCH(QString, device);
        QFETCH(QString, balloon);
        const bool opens = device == "pty";
        test::WindowWorld world("Tuvik", 6, {apptest::TwoProbes[0]});
        QTemporaryDir samples;
        QVERIFY(testing::makeSampleFiles(samples.path(), "model", "Tuvik"));
        for (const char* suffix : {".ini", ".par"})
            QVERIFY(QFile::copy(samples.path() + "/Tuvik" + suffix, world.folder() + "/Tuvik" + suffix));
        QVERIFY(QFile::link(QCoreApplication::applicationDirPath() + "/../VantuWiFiComm.so",
                            world.folder() + "/VantuWiFiComm.so"));

        QTemporaryDir devices;
        qputenv("ORVIX_DOSDEVICES", devices.path().toLocal8Bit());
        int master = -1, slave = -1;
        if (opens) {
            char name[256] = {};
            QCOMPARE(::openpty(&master, &slave, name, nullptr, nullptr), 0);
            QVERIFY(QFile::link(QString::fromLocal8Bit(name), devices.path() + "/com1"));
        } else if (!device.isEmpty()) {
            QVERIFY(QFile::link(device, devices.path() + "/com1"));
        }
        const QString balloons = world.folder() + "/balloons.txt";
        qputenv("ORVIX_BALLOON_FILE", balloons.toLocal8Bit());

        auto tuvik = std::make_shared<CTuvik>();
        ArmInterface().setKelmo_Arm(tuvik);
        ArmInterface().Init(1);
        TcpLocalPort = apptest::freeLoopbackPort();
        {
            frmTuvik window;
            setMainWindowHandle(window.windowHandle());
            window.Load();
            const WindowProcFn own = window.windowHandle()->proc;
            window.Command1_Click();

            QFile shown(balloons);
            QVERIFY(shown.open(QIODevice::ReadOnly));
            QCOMPARE(QString::fromUtf8(shown.readAll()),
                     QStringLiteral("Kelmo Tuvik arm\t") + balloon.arg(devices.path()) + '\n');
            QCOMPARE(window.TrayIcon()->ToolTip(),
                     opens ? QString("Orvix - Arm connected") : QString("Orvix - Arm not connected"));
            QCOMPARE(window.TrayIcon()->IconFile(), world.folder() + (opens ? "/Connected.ico" : "/Disconnected.ico"));
            QCOMPARE(window.Timer1().isActive(), opens);
            QCOMPARE(window.Timer2().isActive(), opens);
            QCOMPARE(tuvik->Connection(), opens);
            const WindowProcFn expected = opens ? &WindowProc : own;
            QVERIFY(window.windowHandle()->proc == expected);
            window.ExitProgram();
            QVERIFY(window.windowHandle()->proc == own);
        }
        qunsetenv("ORVIX_BALLOON_FILE");
        qunsetenv("ORVIX_DOSDEVICES");
        if (master >= 0) {
            ::close(slave);
            ::close(master);
        }
    }
};

QTEST_MAIN(TuvikPortTest)
#include "tst_tuvik_port.moc"
