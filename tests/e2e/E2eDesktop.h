#pragma once
// What the end-to-end runs share: a program folder with Orvix, its libraries and a model's sample
// files, the settings of a first start without the splash, the tray host, the simulated arm linked
// as COM1, Orvix started as a user starts it, the tray menu driven with xdotool, the TCP client and
// the expected points computed from the sample calibration.

#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <array>
#include <functional>
#include <optional>

namespace orvix::e2e {

// Places in the probe editor, in pixels from its top left corner: the toolbar's buttons (31 wide
// from x 16, y 184 to 218) and the "Exit" button.
constexpr int ToolbarLeft = 16, ToolbarMiddle = 201, ToolbarButton = 31;
enum ToolbarKey { btnTop, btnPrev, btnNext, btnLast, btnNew, btnDel, btnSave, btnRefresh };
constexpr int toolbarX(ToolbarKey key) { return ToolbarLeft + ToolbarButton * key + ToolbarButton / 2; }
constexpr int EditorExitX = 552, EditorExitY = 202;

// The data server's port: one of the program's range 1001 to 1009 that nothing listened on when
// the desktop was set up (test runs of other build folders may use the others).
extern quint16 Port;

// The lock file of data-server port `port` (1001 to 1009), /tmp/orvix-e2e-port-<port>.lock, which
// every run on this machine that starts an Orvix listening there holds until that Orvix has ended
// (the end-to-end tests of every user and build folder, scripts/run.sh): its descriptor, locked,
// or -1 while another run holds it. It never waits.
int lockPort(quint16 port);

// The program's main: `test` runs with the folder of the built programs (the one argument) inside
// an application object; an error ends the run as a failure.
int e2eMain(int argc, char** argv, const char* name, const std::function<int(const QString& bin)>& test);

// Prints one check; the run fails when any check failed.
void check(bool ok, const QString& what);
int failures();
[[noreturn]] void fail(const QString& what);

// Lets events run for `ms` milliseconds; waits until `condition` holds (false after `ms`).
void pause(int ms);
bool waitFor(const std::function<bool()>& condition, int ms);

// A probe row of the sample database.
struct Probe {
    double x, y, z, r, xp, yp, zp;
};

// A row of the probe database as the program stores it.
struct ProbeRow {
    qint64 id;  // whole: another program may store ids past 32 bits
    int code;
    QString description, type;
    Probe probe;
};

// A message box or a balloon that Orvix showed.
struct ShownBox {
    QString title;
    int icon;  // QMessageBox::Icon: 0 none, 1 information, 2 warning, 3 critical, 4 question; a
               // balloon's icon: 1 information, 2 warning, 3 error
    QString text;
};

// The computed points of one reading: the tip of probe entry 1 (the sphere), of entry 2 (the
// point tip) and the flange point (no probe offsets).
struct Point {
    std::array<double, 3> tip, pointTip, flange;
};

// The system's decimal separator (LANG=de_DE.UTF-8 gives ","): Orvix shows and sends numbers
// with it.
QString separator();
// A record's number field, written with the system's separator, equals `expected` (to 1e-9
// relative).
bool near(const QString& text, double expected);
// The three number fields of a point record from index `first` are `expected`.
bool pointIs(const QStringList& record, int first, const std::array<double, 3>& expected);
// Runs a program to its end and gives its standard output.
QString runProgram(const QString& program, const QStringList& args);
// A value in a display format ("#0.000") with the system's separator.
QString fixed(double value, const char* pattern);
// The machine's steady clock in milliseconds: the clock of the simulated arm's log.
qint64 steadyMs();

// The X server reports pointer button `button` (1 the left, 3 the right) held down.
bool pointerButtonDown(int button);

// A line of the simulated arm's log: when (steadyMs) and its words.
struct ArmEvent {
    qint64 ms;
    QStringList words;
};

class E2eDesktop {
public:
    // A program folder for `model` ("Wexor", "Tuvik", "Pramo") with the programs of `bin`.
    E2eDesktop(const QString& bin, const QString& model);
    ~E2eDesktop();
    E2eDesktop(const E2eDesktop&) = delete;
    E2eDesktop& operator=(const E2eDesktop&) = delete;

    QString folder() const { return work_.path(); }
    QString program() const { return program_; }
    Probe firstProbe() const;
    // The rows of the program's probe database, in IdTastatore order.
    QList<ProbeRow> probeRows() const;

    // The point of `counters` (joints 1 to 6, or 1 to 5) with `probe` and the temperatures.
    Point expectedPoint(const std::array<int, 6>& counters, const Probe& probe, double tempIn = 20,
                        double tempOut = 20) const;

    // armsim of the model linked as COM1, with start commands and a timed script.
    void startArm(const QStringList& options);
    QProcess& arm() { return armsim_; }
    // The simulated arm's log so far (see armsim --help), only the lines whose first word is
    // `first` when one is given.
    QList<ArmEvent> armEvents(const QString& first = {});
    // Orvix's tray host from now on: one that speaks StatusNotifier on the session bus at
    // `busAddress`, where `iconShown` tells that the icon has come. Without it, trayer's panel.
    void useTrayHost(const QString& busAddress, std::function<bool()> iconShown);
    // Orvix; the client connects once it listens.
    void startOrvix();
    QProcess& orvix() { return orvix_; }
    QTcpSocket& client() { return client_; }
    // Connects the client (again), trying until `ms` have passed; false when it did not connect.
    bool connectClient(int ms);

    // Right-clicks the tray icon and types `keys` (xdotool key names) into its menu.
    void trayKeys(const QStringList& keys);
    // The xdotool commands that right-click the tray icon, to chain with others in one run.
    QStringList trayRightClick() const;
    // The tray host's panel window; empty while there is none.
    QString panel() const;
    // The tray host's panel holds more windows than before Orvix started: its icon is there.
    bool iconInTray() const { return panelWindows() > emptyPanel_; }
    // Chooses from the tray menu with `choose` until `done` holds (each try waits up to `ms`; a
    // menu left open by a lost key press is closed before the next try). False after three tries.
    bool chooseUntil(const std::function<void()>& choose, const std::function<bool()>& done, int ms);
    // Item n of the tray menu counted from the top (disabled items and separators are skipped);
    // -n is item n counted from the bottom (-1 the last).
    void trayMenu(int n);
    // Chooses item n until `done` holds within `ms` (a loaded machine may lose a click): up to three
    // times, closing a menu left open in between.
    bool trayMenuUntil(int n, const std::function<bool()>& done, int ms);

    // A window of Orvix whose name matches `pattern` (a regular expression), waiting up to `ms`;
    // empty when none shows.
    QString waitWindow(const QString& pattern, int ms) const;
    // Gives `window` the keyboard focus and types `keys` (xdotool key names) into it.
    void windowKeys(const QString& window, const QStringList& keys) const;
    // Clicks `window` at (x, y), pixels from its top left corner.
    void windowClick(const QString& window, int x, int y) const;

    // The first record (its fields split at ":") that `wanted` accepts, waiting up to `ms`.
    QStringList waitRecord(const std::function<bool(const QStringList&)>& wanted, int ms);
    // A point record ("A", 16 fields) of point code `code`.
    QStringList waitPoint(int code, int ms);
    // The point records of point code `code` that the client has received so far, whether a wait
    // took them or passed them by.
    int pointRecords(int code);
    // The fields the shown window wrote last.
    QMap<QString, QString> fields() const;
    // The message boxes Orvix has shown so far, in order.
    QList<ShownBox> shownBoxes() const;
    // The balloons of its tray icon so far, in order.
    QList<ShownBox> shownBalloons() const;
    // Answers the message box on the screen (titled "Orvix") with its default button; false when
    // none shows within `ms` or it stays open.
    bool answerBox(int ms) const;
    // Chooses "Exit" (the menu is opened again when a click did not reach it) and checks that
    // Orvix ends normally.
    void exitProgram();

private:
    void takeRecords();
    // The boxes or balloons logged in the file `log`: one line each, title, icon and text
    // separated by tabs.
    static QList<ShownBox> shownIn(const QString& log);
    // The windows in the tray host's panel; an embedded icon adds one.
    int panelWindows() const;

    QString bin_;
    QString model_;
    QTemporaryDir work_;
    QString program_;
    QString devices_;
    QProcess trayer_;
    QProcess armsim_;
    QProcess orvix_;
    QTcpSocket client_;
    QByteArray stream_;
    QStringList records_;
    QMap<QString, int> pointCodes_;
    QByteArray armOutput_;
    // The windows of the tray host's panel before Orvix started.
    int emptyPanel_ = 0;
    // The session bus of a tray host that speaks StatusNotifier, and how its icon is seen there.
    QString busAddress_;
    std::function<bool()> iconShown_;
    // The lock file of Port, held while this desktop lives.
    int portLock_ = -1;
};

}  // namespace orvix::e2e
