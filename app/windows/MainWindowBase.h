#pragma once

#include <QMenu>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

#include "probes/Collection.h"
#include "windows/QtCommWindow.h"

class QAction;
class QLabel;

namespace orvix {

class CServerTCP;
class clsKelmoInterface;
class CTrayIcon;
class PictureBox;
class clsTastatore;

// What the main windows share: the hidden window behind the tray icon with its popup menu, the poll
// timer (200 ms unless a model's window sets another), the TCP data server, the window's view of the
// probe table and the active probe, mouse mode, the open and close routines, the tick and the
// unload. A model's window adds its controls, its display and its balloon title, and changes what
// its model does differently through the protected hooks.
class MainWindowBase : public QWidget, public CalibrationCaller {
    Q_OBJECT
public:
    ~MainWindowBase() override;

    // The load: tray icon, TCP server, active probe, probe list; the window ends hidden. Errors
    // (a port that cannot be listened on, an icon file that cannot be read) go to the caller.
    void Load();

    // The window handle given to the link libraries.
    CommWindow* windowHandle() { return commWindow_.handle(); }
    QtCommWindow& commWindow() { return commWindow_; }

    // Menu routines.
    void Command1_Click();   // "Open Connection"
    void Command2_Click();   // "Close Connection"
    void mnu4_Click();       // "Show test window"
    void ExitProgram();      // "Exit": unloads the window
    // Probe menu routines.
    void mnuSelectProbe_Click();  // "Select active probe": the selection dialog, then the chosen probe in use
    void Command12_Click();       // "Probe settings": the probe editor, then the table and probe list read again
    void mnuCalibrateProbe_Click();  // "Calibrate active probe"

    // One tick of Timer1; a tick that arrives while one runs is dropped.
    void Timer1_Timer();

    // Server events.
    void clsServerTCP_StartMouseMode();
    void clsServerTCP_StopMouseMode();
    void clsServerTCP_NewActiveProbe(int16_t& codeOfProbe);

    // State, for the program's other windows and for tests.
    QTimer& Timer1() { return timer1_; }
    CTrayIcon* TrayIcon() const { return trayIcon_.get(); }
    CServerTCP* ServerTCP() const { return server_.get(); }
    clsTastatore* ProbeTable() const { return probeTable_.get(); }
    QMenu* MyPopupMenu() { return &popupMenu_; }
    QAction* menuItem(const QString& name) const;
    double ActiveProbeX() const { return activeProbeX_; }
    double ActiveProbeY() const { return activeProbeY_; }
    double ActiveProbeZ() const { return activeProbeZ_; }
    double ActiveProbeR() const { return activeProbeR_; }
    QString ActiveProbeType() const { return activeProbeType_; }
    bool MouseMode() const { return mouseMode_; }
    bool LeftButtonDown() const { return leftButtonDown_; }
    bool RightButtonDown() const { return rightButtonDown_; }
    bool IsUnloaded() const { return unloaded_; }
    QWidget* callerWindow() override { return this; }

    // The texts and pictures the window shows, one "name=value" line each (the test window's
    // state; written to the file named by ORVIX_FIELDS_FILE after each refresh, for checks).
    virtual QStringList fieldTexts() const = 0;

signals:
    // The window has unloaded: no window is left and the program ends.
    void unloaded();

protected:
    // `model` names the arm in the balloons' title ("Kelmo <model> arm").
    MainWindowBase(const QString& model, QWidget* parent = nullptr);

    // The display of one successful tick while the window is shown; `codPoint` is the tick's
    // point code.
    virtual void refreshDisplay(int16_t codPoint) = 0;
    // Empties the value fields.
    virtual void ClearDisplay() = 0;
    // The window's size once loaded.
    virtual QSize loadedSize() const = 0;

    // One tick: false when the link test or the poll fails.
    bool RefreshArmData();

    void closeEvent(QCloseEvent* event) override;

    // What the models' windows do differently.
    // How a tick begins: poll the arm, fail (the link is lost), or end at once as a success.
    enum class TickStart { Poll, Fail, Skip };
    // By default the tick tests the link first.
    virtual TickStart tickStart();
    // The tick's poll of the arm with the active probe; its result is the poll's code (0 success).
    virtual int16_t pollArm(int16_t& codPoint);
    // The open routine runs one tick as a test before the link counts as connected.
    virtual bool testTickOnOpen() const { return true; }
    // The link has been opened and Timer1 started.
    virtual void connectionOpened() {}
    // Stops the window's timers: the load, the close routine, a failed tick and the unload.
    virtual void stopTimers();
    // The window takes the server's events and fills its probe list.
    virtual bool takesServerEvents() const { return true; }
    // The user may resize the window.
    virtual bool sizable() const { return false; }
    // Reads the probe on the table's current row into the active probe.
    virtual void readProbe();
    // Stands the table on the active probe's row (on no row when no row has ActiveProbeId).
    void selectActiveProbe();
    // ActiveProbeCode = Codice of the table's current row; unchanged when it stands on no row.
    void takeActiveProbeCode();
    // Runs `show`, which shows one of the window's modal dialogs. False without running it while
    // another of them is open (dialogs never nest), and false when the window unloaded while the
    // dialog was open: the routine that showed it ends then.
    bool runModal(const std::function<void()>& show);

    // The facade; RunTimeError 91 while there is none.
    static clsKelmoInterface& armInterface();
    void setIconConnected(bool connected);
    void balloon(const QString& text, int32_t icon);

    // Menu building: an item that runs `routine` as a handler (an empty routine: no action yet), and
    // a separator, each named for menuItem().
    QMenu& popupMenu() { return popupMenu_; }
    QAction* addMenuItem(QMenu& menu, const char* name, const QString& caption, std::function<void()> routine);
    void addMenuSeparator(QMenu& menu, const char* name);

    // Shared look of the windows' labels.
    QLabel* titleLabel(const QString& text, const QRect& place);
    QLabel* valueLabel(const QRect& place);
    PictureBox* pictureBox(const QRect& place, int bitmap);

private:
    void buildMenu();
    void mouseStep();
    using MouseOperation = void (*)(int32_t& dx, int32_t& dy);
    static void followArmButton(bool pressed, bool& held, MouseOperation down, MouseOperation up, int32_t& dx,
                                int32_t& dy);
    bool tableHasRow() const;
    void Form_Unload();
    void writeFieldsFile() const;

    QString balloonTitle_;
    QtCommWindow commWindow_;
    QMenu popupMenu_;
    QTimer timer1_;
    std::unique_ptr<CTrayIcon> trayIcon_;
    std::unique_ptr<CServerTCP> server_;
    std::unique_ptr<clsTastatore> probeTable_;
    double activeProbeX_ = 0, activeProbeY_ = 0, activeProbeZ_ = 0, activeProbeR_ = 0;
    QString activeProbeType_ = QStringLiteral("T");
    bool mouseMode_ = false;
    double lastAngleX_ = 0, lastAngleY_ = 0;
    bool leftButtonDown_ = false, rightButtonDown_ = false;
    bool tickRunning_ = false;
    bool dialogOpen_ = false;
    bool unloaded_ = false;
};

}  // namespace orvix
