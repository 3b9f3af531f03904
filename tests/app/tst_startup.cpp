/*
 * Drives the program's whole start-up through Main() against a throw-away program folder and
 * settings key, and checks what each start leaves behind: the main window and its tray icon, the
 * arm facade, the listening data server, the splash, or the error number and box text when a start
 * fails. Each test's init makes fresh temporary config and program folders and points the program
 * directory at them, and cleanup clears the facade, MainForm and the directory so no global state
 * carries into the next test. writeSettings fills the settings key before a start, and startWith
 * repeats a start that lost its port to another program. fatalBoxOfMain and the last test replace
 * the message-box and fatal-exit hooks, so a failed start throws back into the test instead of
 * ending the process.
 */
#include <QApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>

#include "WindowFixtures.h"
#include "arm/Module1Arm.h"
#include "common/ProgramDirectory.h"
#include "common/RunTimeError.h"
#include "kit/FatalError.h"
#include "kit/MsgBox.h"
#include "kit/PictureBox.h"
#include "probes/ProbeConnection.h"
#include "settings/Module1.h"
#include "settings/RegistryAPI.h"
#include "windows/CTrayIcon.h"
#include "windows/EndSignals.h"
#include "windows/Main.h"
#include "windows/MainWindowBase.h"
#include "windows/frmSplash.h"

using namespace orvix;

namespace {

// Settings of a Wexor start without the splash.
void writeSettings(const QMap<QString, QString>& changes)
{
    // Chosen anew on every call, so each retry in startWith writes a different port.
    const QString port = QString::number(testing::freeProgramPort());  // the data server's
    // Base values for every start: no debug mode, no intro splash and no button sounds. The
    // caller's changes then replace single entries or add new ones.
    QMap<QString, QString> values{
        {"Model", "Wexor"},      {"COM port", "3"},       {"TCP local port", port},    {"Debug", "0"},
        {"Show Intro", "0"},     {"Buttons sounds", "0"}, {"Active probe code", "-1"}, {"Axis cooX mouse", "5"},
        {"Axis cooY mouse", "6"}};
    // QMap keys are unique, so a change replaces the default of the same name rather than adding a
    // second entry.
    for (auto it = changes.begin(); it != changes.end(); ++it)
        values[it.key()] = it.value();
    // The parent key is made before the settings key under it, and both exist before any value is
    // set.
    CreateNewKey(HKEY_CURRENT_USER, SettingsParentKey);
    CreateNewKey(HKEY_CURRENT_USER, SettingsKey);
    // Every value is written as text (REG_SZ), numbers included, so a test can store letters in a
    // port and check how the start reads it.
    for (auto it = values.begin(); it != values.end(); ++it)
        SetKeyValue(HKEY_CURRENT_USER, SettingsKey, it.key(), REG_SZ, it.value());
}

// Writes the settings and starts. Another test program may take the chosen port in the meantime:
// then the start is made again on another port.
std::unique_ptr<MainWindowBase> startWith(const QMap<QString, QString>& changes)
{
    // attempt runs from 0 to 5, so there are at most six starts; a sixth failure with 10048 is
    // rethrown to the test.
    for (int attempt = 0;; ++attempt) {
        // The settings are rewritten on each attempt, which gives the retry a new port.
        writeSettings(changes);
        try {
            return Main();
        } catch (const RunTimeError& e) {
            // Only 10048, the number a start ends with when its port is held (as
            // theFirstStartWritesTheDefaults expects), leads to a retry; any other error goes
            // straight to the test.
            if (e.number() != 10048 || attempt == 5)
                throw;
        }
    }
}

// Turns a start into a number: 0 when Main returned, after which the window is destroyed at once
// as the local goes out of scope, else the RunTimeError's number. Exceptions of other types pass
// through.
int errorOfMain()
{
    try {
        auto window = Main();
        return 0;
    } catch (const RunTimeError& e) {
        return e.number();
    }
}

// The text of the box with which a start-up that fails ends the program; empty when it starts.
QString fatalBoxOfMain()
{
    // The hook keeps the last box text in place of showing a box.
    QString box;
    setMsgBoxHook([&](const QString& text, QMessageBox::Icon, const QString&) { box = text; });
    // A local type thrown by the fatal-exit hook, so the program's exit unwinds out of runHandler
    // back to this catch instead of ending the test process.
    struct Ended {};
    setFatalExitHook([](int) { throw Ended{}; });
    try {
        // As the last test shows, runHandler shows the error's box and calls the exit hook when
        // its body throws. When Main returns, neither hook fires and box stays empty.
        runHandler([] { auto window = Main(); });
    } catch (const Ended&) {
    }
    // Both hooks are put back to empty so later tests show boxes and exit in the normal way.
    setFatalExitHook({});
    setMsgBoxHook({});
    return box;
}

// Runs a statement on a probe database through a connection of its own.
bool executeOn(const QString& databaseFile, const QString& sql)
{
    bool ok = false;
    {
        // A named connection of its own, separate from any connection the program opens on the
        // same file.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tst_startup"));
        db.setDatabaseName(databaseFile);
        // exec runs only when the file opened; either failure gives false.
        ok = db.open() && QSqlQuery(db).exec(sql);
    }
    // Removed only after the inner scope has destroyed db, since Qt does not cleanly remove a
    // connection that is still in use.
    QSqlDatabase::removeDatabase(QStringLiteral("tst_startup"));
    return ok;
}

// Cuts a file of the program folder to its first `keep` bytes.
bool cutFile(const QString& path, qint64 keep)
{
    // ReadWrite keeps the existing content, unlike WriteOnly, so resize cuts it down to keep
    // bytes; keep 0 leaves an empty file.
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.resize(keep);
}

// Notes whether a splash window was made while it lives: the window gets events from its making on.
struct SplashWatch : QObject {
    // Filtering on qApp sees the events of every object, so a splash is noticed even when it is
    // made and destroyed within one call to Main, before any later check could look for it.
    SplashWatch() { qApp->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent*) override
    {
        // Once true it stays true. The filter never consumes an event, so the watched objects
        // behave as without it.
        seen = seen || qobject_cast<frmSplash*>(watched) != nullptr;
        return false;
    }
    bool seen = false;
};

// Only a visible top-level splash counts; one that still exists but is hidden gives nullptr.
frmSplash* shownSplash()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* splash = qobject_cast<frmSplash*>(widget); splash && splash->isVisible())
            return splash;
    return nullptr;
}

}  // namespace

// config becomes XDG_CONFIG_HOME, which holds the settings file named in messages as %C; program
// is the program folder with the sample files, named as %P.
class TestStartup : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> config;
    std::unique_ptr<QTemporaryDir> program;

private slots:
    void init()
    {
        // Fresh folders for each test; replacing the unique_ptrs deletes the previous ones.
        config = std::make_unique<QTemporaryDir>();
        program = std::make_unique<QTemporaryDir>();
        // Keeps the settings that writeSettings makes inside the temporary folder, as the settings
        // file path expected in startUpErrorsNameTheirCause shows.
        qputenv("XDG_CONFIG_HOME", config->path().toLocal8Bit());
        QVERIFY(testing::makeSampleFiles(program->path()));
        QVERIFY(testing::copyIcons(program->path()));
        // Set after the sample files exist, so the start reads them from this folder.
        setProgramDirectory(program->path().toStdString());
    }
    void cleanup()
    {
        // A start sets these globals, and without the reset the next test would see the previous
        // facade and window.
        SetArmInterface(nullptr);
        MainForm = nullptr;
        setProgramDirectory("");
    }

    void aWexorStartLoadsTheHiddenWindowBehindItsIcon()
    {
        SplashWatch splashes;
        auto window = startWith({});
        QVERIFY(!splashes.seen);  // no splash, so no splash wait
        QVERIFY(window);
        QVERIFY(!shownSplash());
        QCOMPARE(MainForm, window.get());
        QCOMPARE(mainWindowHandle(), window->windowHandle());
        QVERIFY(HasArmInterface());
        QCOMPARE(ArmInterface().Name(), std::string("Wexor"));
        // The window loads hidden; only its tray icon stands for it.
        QVERIFY(!window->isVisible());
        QCOMPARE(window->TrayIcon()->ToolTip(), QStringLiteral("Orvix - Arm not connected"));
        // The settings ask for probe code -1, yet the start ends with probe 1 active.
        QCOMPARE(ActiveProbeId, 1);
        QCOMPARE(ComPort, int16_t(3));
        // The data server listens on the configured port.
        QTcpServer other;
        // The failed listen shows that the program's server holds the port.
        QVERIFY(!other.listen(QHostAddress::LocalHost, quint16(TcpLocalPort)));
        // Ending the program also releases the facade, checked next.
        window->ExitProgram();
        QVERIFY(!HasArmInterface());
    }

    // The rows differ in window title, which tells which window the model loaded.
    void eachModelLoadsItsOwnWindow_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("title");
        QTest::newRow("Tuvik") << "Tuvik"
                               << "Orvix - Tuvik";
        QTest::newRow("Pramo") << "Pramo"
                               << "Test Pramo";
    }
    void eachModelLoadsItsOwnWindow()
    {
        QFETCH(QString, model);
        QFETCH(QString, title);
        // Sample files for the model are made before the start reads them.
        QVERIFY(testing::makeSampleFiles(program->path(), "model", model));
        auto window = startWith({{"Model", model}});
        QVERIFY(window);
        QCOMPARE(QString::fromStdString(ArmInterface().Name()), model);
        QCOMPARE(window->windowTitle(), title);
        QCOMPARE(MainForm, window.get());
        QVERIFY(!window->isVisible());
        QCOMPARE(window->TrayIcon()->ToolTip(), QStringLiteral("Orvix - Arm not connected"));
        window->ExitProgram();
        QVERIFY(!HasArmInterface());
    }

    void theSplashPlaysWhileTheProgramStarts()
    {
        bool sawSplash = false;
        bool waitingAtTheClick = false;
        bool clickEndedTheWait = false;
        QTimer clicker;  // clicks the exit picture as soon as the splash shows
        // The timer's handler runs during the splash's wait inside Main, so its checks see the
        // splash before Main has returned.
        connect(&clicker, &QTimer::timeout, [&] {
            frmSplash* splash = shownSplash();
            if (!splash)
                return;
            clicker.stop();
            sawSplash = true;
            waitingAtTheClick = !splash->SplashDone();  // its timer had not ended the wait
            // The click must end the wait at once: SplashDone is true before the click returns.
            QTest::mouseClick(splash->picEsci(), Qt::LeftButton);
            clickEndedTheWait = splash->SplashDone();
        });
        // Polled every 10 ms, since the splash exists only while Main runs.
        clicker.start(10);
        // Made before Main so it sees the splash from its creation.
        SplashWatch splashes;
        auto window = startWith({{"Show Intro", "1"}});
        QVERIFY(splashes.seen);
        QVERIFY(sawSplash);
        QVERIFY(waitingAtTheClick);
        QVERIFY(clickEndedTheWait);
        QVERIFY(window);
        QVERIFY(!shownSplash());  // closed at the end
        window->ExitProgram();
    }

    // SIGTERM during the splash's wait ends the start-up there, before anything is held: no facade,
    // no window, no tray icon, no listening port; the wait did not go on to its timer.
    void aSignalDuringTheSplashEndsTheStart()
    {
        // Catches SIGTERM while it lives, so raising it does not end the test process; received()
        // then gives the signal's number.
        EndSignals watch;
        bool waitingAtTheSignal = false;
        QTimer signaller;  // raises the signal as soon as the splash shows
        connect(&signaller, &QTimer::timeout, [&] {
            frmSplash* splash = shownSplash();
            if (!splash)
                return;
            signaller.stop();
            waitingAtTheSignal = !splash->SplashDone();
            // std::raise runs the handler before it returns, so the signal is noted while the
            // splash is still waiting.
            std::raise(SIGTERM);
        });
        signaller.start(10);
        // Main is called directly rather than through startWith: a null window is the expected
        // outcome, and no retry is wanted.
        writeSettings({{"Show Intro", "1"}});
        SplashWatch splashes;
        auto window = Main();
        QVERIFY(splashes.seen);
        QVERIFY(waitingAtTheSignal);
        QCOMPARE(watch.received(), SIGTERM);
        QVERIFY(!window);
        QVERIFY(!shownSplash());
        QVERIFY(!MainForm);
        QVERIFY(!HasArmInterface());
        QTcpServer other;
        // The listen succeeds, so the stopped start left no server on the port.
        QVERIFY(other.listen(QHostAddress::LocalHost, quint16(TcpLocalPort)));
    }

    // No writeSettings here: the config folder from init is empty, so the start finds no key and
    // writes its defaults.
    void theFirstStartWritesTheDefaults()
    {
        // No key: the defaults name the Tuvik arm on COM 1 with the server on 1001.
        QVERIFY(testing::makeSampleFiles(program->path(), "model", "Tuvik"));
        // Another program may hold the default port; the start then ends with the socket's error.
        const bool defaultPortFree = QTcpServer().listen(QHostAddress::LocalHost, 1001);
        // The defaults turn the splash on; this click after 200 ms ends its wait early, and does
        // nothing when no splash is shown by then.
        QTimer::singleShot(200, [] {
            if (frmSplash* splash = shownSplash())
                QTest::mouseClick(splash->picEsci(), Qt::LeftButton);
        });
        // errorOfMain rather than startWith, since the port comes from the defaults and a retry
        // could not change it.
        const int error = errorOfMain();
        QVERIFY(KeyExists(HKEY_CURRENT_USER, SettingsKey));
        QCOMPARE(ArmModel, QStringLiteral("Tuvik"));
        QCOMPARE(ComPort, int16_t(1));
        QCOMPARE(TcpLocalPort, int16_t(1001));
        QCOMPARE(QueryValue(HKEY_CURRENT_USER, SettingsKey, "Show Intro", REG_SZ, QString()).toString(),
                 QStringLiteral("1"));
        QVERIFY(!shownSplash());  // the splash closes at the end of the start
        // The server made to test port 1001 closes at the end of its statement, freeing the port;
        // its result decides the outcome, 0 when free and 10048 when another program held it.
        QCOMPARE(error, defaultPortFree ? 0 : 10048);
    }

    // An empty name stands for the settings file without its first key and "-" for a removed
    // database; every other row changes one setting.
    void startUpErrorsEndTheStart_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("error");
        QTest::newRow("model in lower case") << "Model"
                                             << "wexor" << 5;
        QTest::newRow("empty model") << "Model"
                                     << "" << 5;
        QTest::newRow("model with a trailing blank") << "Model"
                                                     << "Wexor " << 5;
        QTest::newRow("COM port of letters") << "COM port"
                                             << "abc" << 13;
        QTest::newRow("COM port 70000") << "COM port"
                                        << "70000" << 6;
        QTest::newRow("missing Impulsi Asse 1") << ""
                                                << "" << 13;
        QTest::newRow("no probe database") << "-"
                                           << "" << 53;
    }
    void startUpErrorsEndTheStart()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(int, error);
        if (name.isEmpty()) {
            // The settings file without its first key.
            QFile ini(program->path() + "/Wexor.ini");
            QVERIFY(ini.open(QIODevice::ReadOnly));
            // Read and written back as Latin-1, so bytes outside ASCII pass through unchanged.
            QString text = QString::fromLatin1(ini.readAll());
            ini.close();
            // Removes the whole key line with its number and line end, such as "[Impulsi Asse
            // 1],400\n".
            text.remove(QRegularExpression("\\[Impulsi Asse 1\\],[0-9]+\n"));
            QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ini.write(text.toLatin1());
            ini.close();
            // The settings keep their base values, so only the edited file can end the start.
            writeSettings({});
        } else if (name == "-") {
            QFile::remove(program->path() + "/Wexor.mdb");
            writeSettings({});
        } else {
            writeSettings({{name, value}});
        }
        QCOMPARE(errorOfMain(), error);
        // A failed start leaves no main window registered and no window handle.
        QCOMPARE(MainForm, nullptr);
        QCOMPARE(mainWindowHandle(), nullptr);
    }

    // Rows with ids 5 to 40000, 39996 in all, take the row count past 32767, the largest signed
    // 16-bit value; the start must still choose probe 1.
    void aProbeTableOfMoreRowsThanSixteenBitsCountStarts()
    {
        QVERIFY(executeOn(program->path() + "/Wexor.mdb",
                          "INSERT INTO Tastatore WITH RECURSIVE n(i) AS (SELECT 5 UNION ALL SELECT i + 1 FROM n "
                          "WHERE i < 40000) SELECT i, i, 'P' || i, 0, 0, i * 0.125, 1, 0, 0, 0, 'T' FROM n"));
        auto window = startWith({});
        QVERIFY(window);
        QCOMPARE(ActiveProbeId, 1);
        window->ExitProgram();
    }

    // A start-up that ends on bad input keeps the error's number and text and names its cause: the
    // file (and what is wrong with it), the setting with its value, or the table row and field.
    void startUpErrorsNameTheirCause_data()
    {
        QTest::addColumn<QString>("setting");  // changed to `value`
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("file");  // of the program folder, cut to `keep` bytes (-1: removed)
        QTest::addColumn<int>("keep");
        QTest::addColumn<QString>("sql");  // run on the probe database
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("where");  // %P the program folder, %C the settings file
        const QString noSql;
        // 16 bytes keep exactly the text "[Impulsi Asse 1]", so the key is present but no value
        // follows it.
        QTest::newRow("settings file cut after a key")
            << ""
            << ""
            << "Wexor.ini" << 16 << noSql << 53
            << "File: %P/Wexor.ini (the key [Impulsi Asse 1] is its last item: no value follows)";
        QTest::newRow("empty settings file")
            << ""
            << ""
            << "Wexor.ini" << 0 << noSql << 13 << "File: %P/Wexor.ini (the key [Impulsi Asse 1] is missing or empty)";
        QTest::newRow("settings file missing") << ""
                                               << ""
                                               << "Wexor.ini" << -1 << noSql << 53 << "File: %P/Wexor.ini (missing)";
        // 200 bytes give 12 whole records and part of a 13th; with 16-byte records 12 × 16 = 192 ≤
        // 200 < 208.
        QTest::newRow("calibration file of 12 records and a half")
            << ""
            << ""
            << "Wexor.par" << 200 << noSql << 53 << "File: %P/Wexor.par (truncated: 12 of 279 records)";
        QTest::newRow("empty calibration file")
            << ""
            << ""
            << "Wexor.par" << 0 << noSql << 53 << "File: %P/Wexor.par (truncated: 0 of 279 records)";
        QTest::newRow("no probe database") << ""
                                           << ""
                                           << "Wexor.mdb" << -1 << noSql << 53 << "File: %P/Wexor.mdb (missing)";
        QTest::newRow("COM port of letters") << "COM port"
                                             << "abc"
                                             << "" << 0 << noSql << 13 << "Setting \"COM port\" = \"abc\" in %C";
        QTest::newRow("COM port 70000") << "COM port"
                                        << "70000"
                                        << "" << 0 << noSql << 6 << "Setting \"COM port\" = \"70000\" in %C";
        QTest::newRow("TCP port 70000") << "TCP local port"
                                        << "70000"
                                        << "" << 0 << noSql << 6 << "Setting \"TCP local port\" = \"70000\" in %C";
        QTest::newRow("mouse axis of letters") << "Axis cooY mouse"
                                               << "y"
                                               << "" << 0 << noSql << 13 << "Setting \"Axis cooY mouse\" = \"y\" in %C";
        QTest::newRow("unknown model")
            << "Model"
            << "Foo"
            << "" << 0 << noSql << 5
            << "Setting \"Model\" = \"Foo\" in %C (expected \"Wexor\", \"Pramo\" or \"Tuvik\")";
        QTest::newRow("Z of letters in a probe that is not active")
            << ""
            << ""
            << "" << 0 << "UPDATE Tastatore SET Z = 'abc' WHERE IdTastatore = 3" << 13
            << "Table Tastatore, IdTastatore 3, field Z = \"abc\" in %P/Wexor.mdb";
        QTest::newRow("R of letters") << ""
                                      << ""
                                      << "" << 0 << "UPDATE Tastatore SET R = '2,5' WHERE IdTastatore = 4" << 13
                                      << "Table Tastatore, IdTastatore 4, field R = \"2,5\" in %P/Wexor.mdb";
        QTest::newRow("first probe's X NULL") << ""
                                              << ""
                                              << "" << 0 << "UPDATE Tastatore SET X = NULL WHERE IdTastatore = 1" << 13
                                              << "Table Tastatore, IdTastatore 1, field X = NULL in %P/Wexor.mdb";
        // The value is named in the form the message prints it, 1e+300.
        QTest::newRow("first probe's Z past any arm's reach")
            << ""
            << ""
            << "" << 0 << "UPDATE Tastatore SET Z = 1e300 WHERE IdTastatore = 1" << 6
            << "Table Tastatore, IdTastatore 1, field Z = 1e+300 in %P/Wexor.mdb";
        // -4294967297 is -(2^32 + 1), past 32 bits; the row is named by its changed id.
        QTest::newRow("first probe's id past 32 bits")
            << ""
            << ""
            << "" << 0 << "UPDATE Tastatore SET IdTastatore = -4294967297 WHERE IdTastatore = 1" << 6
            << "Table Tastatore, IdTastatore -4294967297, field IdTastatore = -4294967297 in %P/Wexor.mdb";
        // Errors of the database itself are checked against err::DatabaseFailure and name the
        // table and file, with no row or field.
        QTest::newRow("probe database without its table")
            << ""
            << ""
            << "" << 0 << "DROP TABLE Tastatore" << err::DatabaseFailure << "Table Tastatore in %P/Wexor.mdb";
        // 100 bytes leave a file that cannot be read as a database, so the start ends as with the
        // dropped table.
        QTest::newRow("probe database cut short")
            << ""
            << ""
            << "Wexor.mdb" << 100 << noSql << err::DatabaseFailure << "Table Tastatore in %P/Wexor.mdb";
    }
    void startUpErrorsNameTheirCause()
    {
        QFETCH(QString, setting);
        QFETCH(QString, value);
        QFETCH(QString, file);
        QFETCH(int, keep);
        QFETCH(QString, sql);
        QFETCH(int, error);
        QFETCH(QString, where);
        // When no file is named this is just the folder with a slash, and it is not used.
        const QString path = program->path() + "/" + file;
        if (!file.isEmpty())
            QVERIFY(keep < 0 ? QFile::remove(path) : cutFile(path, keep));
        if (!sql.isEmpty())
            QVERIFY(executeOn(program->path() + "/Wexor.mdb", sql));
        // An empty setting leaves the base values, so only the file or database change can end the
        // start.
        writeSettings(setting.isEmpty() ? QMap<QString, QString>{} : QMap<QString, QString>{{setting, value}});

        // The box holds three parts split by blank lines: the heading with the number, the
        // description, and the cause.
        const QStringList box = fatalBoxOfMain().split("\n\n");
        QCOMPARE(box.size(), 3);
        QCOMPARE(box[0], QStringLiteral("Run-time error '%1':").arg(error));
        // The database's errors carry its own text, a probe row's refusal what is wrong with the
        // value (as the rows' own tests check).
        if (error != err::DatabaseFailure && !where.contains(", field "))
            QCOMPARE(box[1], QString::fromStdString(RunTimeError::standardDescription(error)));
        else if (error != err::DatabaseFailure)
            QVERIFY(!box[1].isEmpty());
        where.replace("%P", program->path()).replace("%C", config->path() + "/Kelmo S.r.l./Orvix.conf");
        // Both placeholders are replaced first; the settings file lies in a subfolder of the
        // config folder.
        QCOMPARE(box[2], where);
        QCOMPARE(MainForm, nullptr);
    }

    void aPortInUseEndsTheStart()
    {
        QTcpServer other;
        const int16_t port = testing::freeProgramPort();
        // Held for the whole start, so the program's own listen on this port fails.
        QVERIFY(other.listen(QHostAddress::LocalHost, quint16(port)));
        writeSettings({{"TCP local port", QString::number(port)}});
        // Only the last part of the box is checked: it names the port and the loopback address.
        QVERIFY(fatalBoxOfMain().endsWith(QStringLiteral("\n\nTCP port %1 of 127.0.0.1").arg(port)));
        QCOMPARE(MainForm, nullptr);
    }

    void debugModeChoosesNoDriverAndNoWindow()
    {
        // The model name would end a normal start, yet in debug mode it is not looked at.
        writeSettings({{"Debug", "1"}, {"Model", "nothing"}});
        auto window = Main();
        QVERIFY(!window);
        QVERIFY(HasArmInterface());  // the facade is created all the same
        QCOMPARE(MainForm, nullptr);
        // The facade exists but reports 0.0 for Inizializata.
        QCOMPARE(ArmInterface().Inizializata(), 0.0);
        QVERIFY(debugModeText().contains("debug mode"));
    }

    void anUncaughtErrorIsShownWithItsNumberAndEndsTheProgram()
    {
        QStringList boxes;
        setMsgBoxHook([&](const QString& text, QMessageBox::Icon icon, const QString& title) {
            boxes << text << title << QString::number(int(icon));
        });
        struct Ended {
            int code;
        };
        // The exit code reaches the test inside the thrown Ended.
        setFatalExitHook([](int code) { throw Ended{code}; });
        try {
            runHandler([] { throw RunTimeError(err::ObjectNotSet); });
            // Reached only when runHandler returned without calling the exit hook.
            QFAIL("the program did not end");
        } catch (const Ended& ended) {
            QCOMPARE(ended.code, 1);
        }
        setFatalExitHook({});
        setMsgBoxHook({});
        // Expected: the heading and standard text for number 91 joined by a blank line, the title,
        // and the Critical icon's value.
        QCOMPARE(boxes, QStringList({"Run-time error '91':\n\nObject variable or With block variable not set", "Orvix",
                                     QString::number(int(QMessageBox::Critical))}));
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
