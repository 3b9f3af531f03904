// A link library whose close raises after the start, as one without its close export does, behind
// the models' real drivers: the close of a failed tick (Wexor and Pramo windows), of the Tuvik
// watchdog, of the open's failure path and of "Close Connection". Orvix lives on, tells why, and
// shows what is true (icon, tip, client, timers); a later "Open Connection" claims no connection
// while the close still raises, and opens the link once the close works again.
#include <QAction>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

#include "AppFixtures.h"
#include "DataServerFixtures.h"
#include "WindowFixtures.h"
#include "WindowWorld.h"
#include "arm/CPramo.h"
#include "arm/CTuvik.h"
#include "arm/CWexor.h"
#include "arm/Module1Arm.h"
#include "arm/WiredLink.h"
#include "arm/WirelessLink.h"
#include "common/ProgramDirectory.h"
#include "common/RunTimeError.h"
#include "kit/FatalError.h"
#include "kit/MsgBox.h"
#include "settings/Module1.h"
#include "tcp/CServerTCP.h"
#include "tcp/CSocketControl.h"
#include "windows/CTrayIcon.h"
#include "windows/OrvixApplication.h"
#include "windows/frmPramo.h"
#include "windows/frmTuvik.h"
#include "windows/frmWexor.h"

using namespace orvix;

namespace {

const QString CannotConnect = QStringLiteral("Impossible to connect the arm!");

// The link library behind a driver's binding, as the test sets it.
struct Library {
    std::string file;           // its file name beside the program
    bool closeMissing = false;  // the close raises what a library without that export raises
    bool armSilent = false;     // the wired arm answers nothing
    int opens = 0;
    int closes = 0;  // closes that did not raise

    void close()
    {
        if (closeMissing)
            throw RunTimeError(err::NoEntryPoint).addWhere("Export ChiudiSeriale in " + besideProgram(file));
        ++closes;
    }
    // Why the close failed, as a balloon or a box tells it.
    QString closeFailure() const
    {
        return QStringLiteral("Can't find DLL entry point (Export ChiudiSeriale in %1)")
            .arg(QString::fromStdString(besideProgram(file)));
    }
};

// A wired arm that answers every request with zeros, or nothing while silent.
class WiredBinding : public WiredLink {
public:
    explicit WiredBinding(std::shared_ptr<Library> library) : library_(std::move(library)) {}
    int32_t ApriSeriale(CommWindow*, int16_t, int32_t) override { return ++library_->opens, 1; }
    int32_t ChiudiSeriale(CommWindow*) override { return library_->close(), 1; }
    int16_t Trasmetti_Ricevi(uint8_t* buffer, int16_t* length) override
    {
        if (library_->armSilent)
            return 2;
        std::fill_n(buffer, 40, uint8_t(0));
        *length = 40;
        return 0;
    }

private:
    std::shared_ptr<Library> library_;
};

// A wireless arm that pushes no frames.
class WirelessBinding : public WirelessLink {
public:
    explicit WirelessBinding(std::shared_ptr<Library> library) : library_(std::move(library)) {}
    int16_t ApriSeriale(CommWindow*, int16_t, int32_t) override { return ++library_->opens, 1; }
    int32_t ChiudiSeriale(CommWindow*) override { return library_->close(), 1; }
    int32_t WiFi(uint8_t, uint8_t) override { return 1; }

private:
    std::shared_ptr<Library> library_;
};

// How the program would have ended.
struct Ended {};

}  // namespace

class LinkCloseRaisesTest : public QObject {
    Q_OBJECT

    std::shared_ptr<Library> library;
    std::unique_ptr<test::WindowWorld> world;
    std::unique_ptr<MainWindowBase> window;
    QStringList boxes;

    // Loads the window of `model` over the model's real driver on `library`.
    void load(const QString& model)
    {
        world = std::make_unique<test::WindowWorld>(model.toStdString(), model == "Pramo" ? 5 : 6,
                                                    std::vector<QVariantList>{apptest::TwoProbes[0]});
        // The model's settings and calibration files beside the program.
        QTemporaryDir samples;
        QVERIFY(testing::makeSampleFiles(samples.path(), "model", model));
        for (const char* suffix : {".ini", ".par"})
            QVERIFY(QFile::copy(samples.path() + "/" + model + suffix, world->folder() + "/" + model + suffix));
        library = std::make_shared<Library>();
        std::shared_ptr<CArm> driver;
        if (model == "Tuvik") {
            library->file = "VantuWiFiComm.so";
            driver = std::make_shared<CTuvik>(std::make_shared<WirelessBinding>(library));
            window = std::make_unique<frmTuvik>();
        } else if (model == "Pramo") {
            library->file = "VantuComm.so";
            auto pramo = std::make_shared<CPramo>();
            pramo->setLink(std::make_shared<WiredBinding>(library));
            driver = pramo;
            window = std::make_unique<frmPramo>();
        } else {
            library->file = "VantuComm.so";
            driver = std::make_shared<CWexor>(std::make_shared<WiredBinding>(library));
            window = std::make_unique<frmWexor>();
        }
        ArmInterface().setKelmo_Arm(driver);
        ArmInterface().Init(1);
        TcpLocalPort = apptest::freeLoopbackPort();
        setMainWindowHandle(window->windowHandle());
        window->Load();
    }

    // Runs a timer's handler as its timer does; false when the program would have ended.
    static bool survives(const std::function<void()>& handler)
    {
        try {
            runHandler(handler);
            return true;
        } catch (const Ended&) {
            return false;
        }
    }
    bool choose(const char* item)
    {
        return survives([&] { window->menuItem(QLatin1String(item))->trigger(); });
    }
    QString balloon() const { return window->TrayIcon()->LastBalloon().text; }
    bool timersRun() const
    {
        auto* tuvik = qobject_cast<frmTuvik*>(window.get());
        return window->Timer1().isActive() || (tuvik && tuvik->Timer2().isActive());
    }
    // What the tray shows and the timers do is the connection `connected`.
    void showsConnection(bool connected)
    {
        QCOMPARE(window->TrayIcon()->ToolTip(),
                 connected ? QStringLiteral("Orvix - Arm connected") : QStringLiteral("Orvix - Arm not connected"));
        QCOMPARE(window->TrayIcon()->IconFile(),
                 world->folder() + (connected ? "/Connected.ico" : "/Disconnected.ico"));
        QCOMPARE(timersRun(), connected);
    }

private slots:
    void init()
    {
        boxes.clear();
        setMsgBoxHook([this](const QString& text, QMessageBox::Icon, const QString&) { boxes << text; });
        setFatalExitHook([](int) { throw Ended{}; });
    }
    void cleanup()
    {
        if (library)
            library->closeMissing = false;
        if (window && !window->IsUnloaded())
            survives([this] { window->ExitProgram(); });
        window.reset();
        world.reset();
        library.reset();
        setFatalExitHook({});
        setMsgBoxHook({});
    }

    void aCloseThatRaisesIsToldAndClaimsNothing_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("way");
        QTest::newRow("Wexor: a failed tick") << "Wexor"
                                              << "tick";
        QTest::newRow("Pramo: a failed tick") << "Pramo"
                                              << "tick";
        QTest::newRow("Tuvik: the watchdog") << "Tuvik"
                                             << "watchdog";
        QTest::newRow("Wexor: the open's failed test tick") << "Wexor"
                                                            << "silent open";
        QTest::newRow("Pramo: the open's failure path") << "Pramo"
                                                        << "open without Connected.ico";
        QTest::newRow("Tuvik: the open's failure path") << "Tuvik"
                                                        << "open without Connected.ico";
        QTest::newRow("Wexor: Close Connection") << "Wexor"
                                                 << "Close Connection";
        QTest::newRow("Tuvik: Close Connection") << "Tuvik"
                                                 << "Close Connection";
    }
    void aCloseThatRaisesIsToldAndClaimsNothing()
    {
        QFETCH(QString, model);
        QFETCH(QString, way);
        load(model);
        const QString connectedIcon = world->folder() + "/Connected.ico";
        std::unique_ptr<apptest::TcpClient> client;
        if (way.contains("open")) {
            library->closeMissing = true;
            if (way == "silent open")
                library->armSilent = true;
            else
                QVERIFY(QFile::remove(connectedIcon));
        } else {
            QVERIFY(choose("mnu1"));
            QCOMPARE(balloon(), QStringLiteral("Arm connected!"));
            client = apptest::connectClient(*window->ServerTCP());
            QVERIFY(client);
            library->closeMissing = true;
            library->armSilent = true;
        }

        // The close raises: Orvix lives on and tells why.
        QString told;
        if (way == "tick") {
            QVERIFY(survives([&] { window->Timer1_Timer(); }));
            told = CannotConnect + "\n" + library->closeFailure();
        } else if (way == "watchdog") {
            // Six silent seconds (the watchdog's own timer may have counted one meanwhile).
            for (int second = 0; second < frmTuvik::SilentSecondsLimit && timersRun(); ++second)
                QVERIFY(survives([&] { static_cast<frmTuvik&>(*window).Timer2_Timer(); }));
            told = CannotConnect + "\n" + library->closeFailure();
        } else if (way == "Close Connection") {
            QVERIFY(choose("mnu2"));
            QCOMPARE(boxes, QStringList{"\"Close Connection\" was not done: " + library->closeFailure()});
            boxes.clear();
            told = QStringLiteral("Arm disconnected!");
        } else {
            QVERIFY(choose("mnu1"));
            told = CannotConnect + "\n" +
                   (way == "silent open" ? QString() : "File not found (File: " + connectedIcon + ")\n") +
                   library->closeFailure();
        }
        QCOMPARE(balloon(), told);
        QVERIFY(boxes.isEmpty());
        QVERIFY(!window->IsUnloaded());
        showsConnection(false);
        QCOMPARE(window->ServerTCP()->Socket().State(), CSocketControl::sckListening);
        if (client)
            QTRY_VERIFY(!client->connected());

        // With the close still raising, the open opens nothing and says why.
        if (!QFile::exists(connectedIcon))
            QVERIFY(QFile::copy(world->folder() + "/Disconnected.ico", connectedIcon));
        library->armSilent = false;
        const int opens = library->opens;
        QVERIFY(choose("mnu1"));
        QCOMPARE(balloon(), CannotConnect + "\n" + library->closeFailure());
        QVERIFY(boxes.isEmpty());
        showsConnection(false);
        QCOMPARE(library->opens, opens);

        // Once the close works, the open closes what the library held and opens the link.
        library->closeMissing = false;
        QVERIFY(choose("mnu1"));
        QCOMPARE(balloon(), QStringLiteral("Arm connected!"));
        QCOMPARE(library->closes, 1);
        QCOMPARE(library->opens, opens + 1);
        showsConnection(true);
    }
};

int main(int argc, char** argv)
{
    OrvixApplication app(argc, argv);
    LinkCloseRaisesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_link_close_raises.moc"
