#pragma once

#include <QMenu>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "kit/Collection.h"
#include "kit/ReentryGuard.h"
#include "windows/ArmSession.h"
#include "windows/QtCommWindow.h"

class QAction;
class QDialog;
class QLabel;

namespace orvix {

class CServerTCP;
class clsKelmoInterface;
class CTrayIcon;
class PictureBox;

// What the main windows share: the hidden window behind the tray icon with its popup menu, the
// probe routines over the program's active probe (ActiveProbe) and the unload, over the
// arm session (ArmSession: the poll timer, the tick, the open and close routines, the data server
// and mouse mode). A model's window adds its controls, its display, its balloon title and its own
// menu items (MenuLayout), and configures the session for its model.
class MainWindowBase : public QWidget, public CalibrationCaller, private ArmSession::View {
    Q_OBJECT
public:
    // What a model's menu has besides the shared items: the items after "Show test window", the
    // names of the probe items and of the separators, the calibration item, the stream items.
    struct MenuLayout {
        std::function<void(MainWindowBase& window, QMenu& menu)> modelItems;
        const char* probeSeparator = "mnuSep";
        const char* probeSettings = "mnuProbeSettings";
        bool calibrateItem = true;
        // "mnuSep2", "Start stream" and "Stop stream"; shown only on a model that streams.
        bool streamItems = true;
        bool streamItemsShown = false;
        const char* exitSeparator = "mnuSep3";
    };

    ~MainWindowBase() override;

    // The load: tray icon, TCP server, active probe, probe list; the window ends hidden. Errors
    // (a port that cannot be listened on, an icon file that cannot be read) go to the caller.
    void Load();

    // The window handle given to the link libraries.
    CommWindow* windowHandle() { return commWindow_.handle(); }
    QtCommWindow& commWindow() { return commWindow_; }

    // Menu routines.
    void Command1_Click();  // "Open Connection"
    void Command2_Click();  // "Close Connection"
    void mnu4_Click();      // "Show test window"
    void ExitProgram();     // "Exit": unloads the window
    // Probe menu routines.
    void mnuSelectProbe_Click();     // "Select active probe": the selection dialog, then the chosen probe in use
    void Command12_Click();          // "Probe settings": the probe editor, then the table and probe list read again
    void mnuCalibrateProbe_Click();  // "Calibrate active probe"

    // One tick of Timer1; a tick that arrives while one runs is dropped.
    void Timer1_Timer() { session_.Timer1_Timer(); }

    // Server events.
    void clsServerTCP_StartMouseMode() { session_.StartMouseMode(); }
    void clsServerTCP_StopMouseMode() { session_.StopMouseMode(); }
    void clsServerTCP_NewActiveProbe(int16_t& codeOfProbe);

    // State, for the program's other windows and for tests.
    ArmSession& session() { return session_; }
    QTimer& Timer1() { return session_.Timer1(); }
    CTrayIcon* TrayIcon() const { return trayIcon_.get(); }
    CServerTCP* ServerTCP() const { return session_.ServerTCP(); }
    QMenu* MyPopupMenu() { return &popupMenu_; }
    QAction* menuItem(const QString& name) const;
    // The probe in use: the program's active probe.
    double ActiveProbeX() const;
    double ActiveProbeY() const;
    double ActiveProbeZ() const;
    double ActiveProbeR() const;
    QString ActiveProbeType() const;
    bool MouseMode() const { return session_.MouseMode(); }
    bool LeftButtonDown() const { return session_.LeftButtonDown(); }
    bool RightButtonDown() const { return session_.RightButtonDown(); }
    bool IsUnloaded() const { return unloaded_; }
    QWidget* callerWindow() override { return this; }
    bool linkChanging() override { return session_.stepRunning(); }

    // The texts and pictures the window shows, one "name=value" line each (the test window's
    // state, for checks: see FieldsFile.h).
    virtual QStringList fieldTexts() const = 0;

signals:
    // The window has unloaded: no window is left and the program ends.
    void unloaded();

protected:
    // `model` names the arm in the balloons' title ("Kelmo <model> arm"); `menu` lays out its menu.
    MainWindowBase(const QString& model, const MenuLayout& menu, QWidget* parent = nullptr);

    // The display of one successful tick while the window is shown; `codPoint` is the tick's
    // point code and `reading` what its poll read.
    virtual void refreshDisplay(int16_t codPoint, const ArmReading& reading) = 0;
    // Empties the value fields.
    virtual void ClearDisplay() = 0;
    // The window's size once loaded.
    virtual QSize loadedSize() const = 0;

    // One tick: false when the link test or the poll fails.
    bool RefreshArmData() { return session_.RefreshArmData(); }

    void closeEvent(QCloseEvent* event) override;
    // The program's windows shown and hidden: a modal dialog or box greys the items it holds.
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The user may resize the window (the Pramo's test window).
    void setSizable(bool sizable) { sizable_ = sizable; }
    // The poll of the arm with the active probe (sphere offsets, radius and type); a model with
    // other poll arguments sets its own.
    void setPoll(std::function<int16_t(int16_t& codPoint)> poll) { poll_ = std::move(poll); }
    // Runs `show`, which shows one of the window's modal dialogs. False without running it while
    // another of them is open (dialogs never nest), and false when the window unloaded while the
    // dialog was open: the routine that showed it ends then.
    bool runModal(const std::function<void()>& show);

    void setIconConnected(bool connected) override;
    void balloon(const QString& text, int32_t icon) override;

public:
    // What a menu item does while a modal dialog or box of the program is shown. The items that act
    // on the link, the probes or a calibration are greyed then, and not carried out when a tray
    // host still sends their choice: the dialog's routine relies on what they change (a tray host
    // that speaks StatusNotifier shows the menu while the dialog is open). "Show test window" and
    // "Exit" stay available.
    enum class WhileDialog { Greyed, Available };
    // Menu building: an item that runs `routine` as a handler (an empty routine: no action yet), and
    // a separator, each named for menuItem().
    QAction* addMenuItem(QMenu& menu, const char* name, const QString& caption, std::function<void()> routine,
                         WhileDialog whileDialog = WhileDialog::Greyed);
    void addMenuSeparator(QMenu& menu, const char* name);

protected:
    // Shared look of the windows' labels.
    QLabel* titleLabel(const QString& text, const QRect& place);
    QLabel* valueLabel(const QRect& place);
    PictureBox* pictureBox(const QRect& place, int bitmap);

private:
    void buildMenu(const MenuLayout& layout);
    // Greys the items held by a modal dialog or box while one is shown, and makes them available
    // again once none is.
    void greyItemsWhileDialogs();
    void Form_Unload();
    // A read or write of the probe table that failed after the start: its warning box.
    void probeTableFailed(const QString& text);
    // Opens one of the probe dialogs with `open` and shows it modally. A table that cannot be read
    // opens none and says why `notOpened`. Null when no dialog was shown to its end.
    std::unique_ptr<QDialog> showProbeDialog(const QString& notOpened,
                                             const std::function<std::unique_ptr<QDialog>()>& open);
    // Reads the server's probe list again (Wexor and Tuvik); when the table cannot be read, tells
    // why and gives false: the client keeps the list it had.
    bool readProbeList();
    void unload();

    // The session's view.
    int16_t pollArm(int16_t& codPoint) override;
    void tickDone(int16_t codPoint, const ArmReading& reading) override;
    void minimise() override;
    void newActiveProbe(int16_t& code) override { clsServerTCP_NewActiveProbe(code); }

    QString balloonTitle_;
    QtCommWindow commWindow_;
    QMenu popupMenu_;
    ArmSession session_{*this};
    std::unique_ptr<CTrayIcon> trayIcon_;
    // The last arrival of the data server answered by a "Probe not found!" box: unknown codes
    // that came while the box was open are not asked about again.
    uint64_t notFoundAnswered_ = 0;
    std::function<int16_t(int16_t& codPoint)> poll_;
    bool sizable_ = false;
    ReentryGuard dialog_;
    // The items greyed while a modal dialog or box is shown, and whether they are now.
    std::vector<QAction*> greyedWhileDialog_;
    bool itemsGreyed_ = false;
    bool unloaded_ = false;
};

}  // namespace orvix
