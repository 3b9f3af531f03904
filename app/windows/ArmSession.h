#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "kit/ReentryGuard.h"

namespace orvix {

class ArmReading;
class CServerTCP;

// The arm behind a main window, without the window: the poll timer Timer1 and its tick, the open
// and close routines of the link, the TCP data server and its events, and mouse mode. The window
// shows what the session reports through ArmSession::View; a model's window configures the
// session (ArmSession::Model) rather than changing its routines.
//
// A change of the connection (open, close, the close of a lost link, the unload's close) is one
// step that nothing interleaves, although the Tuvik link's close lets messages run for a second:
// while a step runs, ticks are dropped, the client's commands wait in the server, and the commands
// handed to whenIdle (the tray menu's) and the steps asked for (the unload) wait; after the step
// they run in order, each step as a step (after a step that raised, once its error is dealt with).
class ArmSession : public QObject {
    Q_OBJECT
public:
    // What the window showing the session does for it.
    class View {
    public:
        virtual ~View() = default;
        // The tray icon and its tip: connected or not. A picture that cannot be loaded raises its
        // error; the connected icon then changes nothing, the not-connected one still its tip.
        virtual void setIconConnected(bool connected) = 0;
        virtual void balloon(const QString& text, int32_t icon) = 0;
        // The poll of the arm with the window's active probe; the poll's code (0 success).
        virtual int16_t pollArm(int16_t& codPoint) = 0;
        // After each successful tick: the sound of a latched point, the display of the poll's
        // reading when shown.
        virtual void tickDone(int16_t codPoint, const ArmReading& reading) = 0;
        // Mouse mode keeps the window minimised behind the tray icon.
        virtual void minimise() = 0;
        // A client asked for the probe of this code.
        virtual void newActiveProbe(int16_t& code) = 0;
    };

    // How a tick begins: poll the arm, fail (the link is lost), or end at once as a success.
    enum class TickStart { Poll, Fail, Skip };

    // What the models change.
    struct Model {
        int tickMilliseconds = 200;
        bool preciseTick = false;
        // The open routine runs one tick as a test before the link counts as connected.
        bool testTickOnOpen = true;
        // The window takes the server's events and fills its probe list.
        bool takesServerEvents = true;
        // How a tick begins; empty: the link is tested first.
        std::function<TickStart()> tickStart;
        // The link has been opened and Timer1 started.
        std::function<void()> opened;
        // Stops the model's own timers (Timer1 is stopped with them).
        std::function<void()> stopTimers;
    };

    explicit ArmSession(View& view);
    ~ArmSession() override;

    void configure(Model model);
    const Model& model() const { return model_; }

    // The data server: created, its events taken when the model takes them, listening.
    void startServer();
    CServerTCP* ServerTCP() const { return server_.get(); }
    // Closes the server's client connection, and releases the server.
    void closeServerConnection();
    void releaseServer();

    // "Open Connection" and "Close Connection", each a step. A close, and an open that fails, first
    // let go the mouse buttons that mouse mode holds. A close of the link that raises ends the
    // connection all the same (timers, icon, client), then raises its error.
    void OpenConnection();
    void CloseConnection();
    // Runs `change` as a step; while another step runs, it waits to run after it.
    void runStep(std::function<void()> change);
    // Runs `command` now, or, while a step runs, after it, in the order given.
    void whenIdle(std::function<void()> command);
    bool stepRunning() const { return step_.Running(); }
    // How many steps have run so far: a routine that compares it before and after knows whether
    // the connection changed meanwhile.
    uint64_t stepsRun() const { return steps_; }
    // Forgets the commands that wait for a step (the window has unloaded).
    void dropWaitingCommands() { waiting_.clear(); }
    // One tick of Timer1; a tick that arrives while one runs is dropped. A tick that fails, or
    // raises a run-time error, ends in linkLost; the error's cause is told in its balloon.
    void Timer1_Timer();
    // One tick: false when the link test or the poll fails. After a successful poll the facade is
    // read once (ArmReading) for the client's record, the mouse step and the window's fields.
    bool RefreshArmData();
    // Which of the two ends a lost link closes first: a failed tick closes the arm's link and then
    // drops the client; the Tuvik watchdog drops the client first.
    enum class CloseFirst { ArmLink, Client };
    // The link is lost: the mouse buttons held let go, icon, balloon, the link and the client
    // closed, the timers stopped; a step. `cause`, when given, tells in the balloon why; a close of
    // the link that raises is told in a balloon again, with its error on a line of its own.
    void linkLost(CloseFirst first = CloseFirst::ArmLink, const QString& cause = QString());
    // Stops Timer1 and the model's timers.
    void stopTimers();

    // Mouse mode, started and stopped by the data server's client. Stopping it lets go the mouse
    // buttons that the arm's buttons hold.
    void StartMouseMode();
    void StopMouseMode();

    // Lets go the desktop's mouse buttons that the arm's buttons hold down: a closed or lost link,
    // mouse mode going off, or the poll stopped for a calibration leaves no button pressed; the
    // next press is sent anew.
    void releaseMouseButtons();

    QTimer& Timer1() { return timer1_; }
    bool MouseMode() const { return mouseMode_; }
    bool LeftButtonDown() const { return leftButtonDown_; }
    bool RightButtonDown() const { return rightButtonDown_; }

signals:
    // A step has closed the link: "Close Connection", or a lost link; `text` is its balloon. Sent
    // once the step is over, before what waited for it.
    void linkEnded(const QString& text);

private:
    void announceLinkEnded(const QString& text);
    void openLink();
    // Closes the arm's link; a close that raises a run-time error is refused, and why is returned
    // (empty when the link closed).
    QString closeArmLink();
    // The not-connected icon and tip, then the balloon `text`; a picture that cannot be loaded is
    // named in the balloon, and the rest of the routine goes on.
    void showNotConnected(const QString& text, int32_t icon);
    // Runs a command of the data server's client; one that raises a run-time error is refused and
    // a balloon tells why.
    void clientCommand(const std::function<void()>& command);
    void mouseStep(const ArmReading& reading);
    void holdClientCommands(bool hold);
    void runWaitingCommands();

    View& view_;
    Model model_;
    QTimer timer1_;
    ReentryGuard tick_;
    ReentryGuard step_;
    uint64_t steps_ = 0;
    std::deque<std::function<void()>> waiting_;
    std::unique_ptr<CServerTCP> server_;
    bool mouseMode_ = false;
    double lastAngleX_ = 0, lastAngleY_ = 0;
    bool leftButtonDown_ = false, rightButtonDown_ = false;
};

}  // namespace orvix
