#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace orvix {

class MainWindowBase;

// SIGTERM (a log-out, a service manager, kill), SIGINT (Ctrl+C in a terminal) and SIGHUP (the
// terminal gone) end Orvix as "Exit" does: the desktop's mouse buttons let go, the link closed, the
// tray icon removed, exit code 0. The signal handler only writes the signal's number into a socket
// pair; the event loop reads it and ends the program there, once, whatever is open at the time:
// - with the main window loaded, its "Exit" runs as if chosen from the tray menu: after a change of
//   the connection that is under way (the Tuvik link's second of closing), and a dialog or a box
//   open then ends with the window;
// - before the main window is loaded (the splash's wait, a box of the start-up) and once it has
//   unloaded, the boxes open end and so does the event loop; the start-up then loads no window
//   (endSignalReceived);
// - the box of an error that ends the program, open when the signal comes, ends, and the program
//   with it; an error that would end the program from then on is told on standard error without
//   its box, since nobody may be there to answer it.
// A signal that is ignored when the object comes (`nohup` sets SIGHUP aside, a shell's background
// job SIGINT) stays ignored: Orvix does not take it over.
// When the ending does not finish (a link library's close that never returns), a second SIGTERM or
// SIGINT ends Orvix at once once `forceAfter` has passed since the first signal (one that comes
// sooner takes effect then, unless the ending has finished): the desktop's mouse buttons are let
// go, a line on standard error says why, and the process ends with code 128 + that signal's number,
// as a shell reports a program ended by it. The program's own thread may be stuck anywhere by then,
// so this is done by a watcher thread of its own, which the handler wakes through a pipe of its
// own; it touches nothing of the program but the buttons' state.
// Other signals after the first change nothing. One object at a time; its end gives the signals
// back the actions they had before.
class EndSignals : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds ForceAfter{3000};

    explicit EndSignals(std::chrono::milliseconds forceAfter = ForceAfter);
    ~EndSignals() override;
    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;

    // The main window that a signal unloads; none before the start-up loads it and after it has gone.
    void setMainWindow(MainWindowBase* window);
    // The first of the signals that came; 0 while none has.
    int received() const { return received_; }

private:
    void readSignals();
    void end();
    // Ends the modal dialogs and boxes that are open.
    static void endModalWindows();

    class ForcedEnd;

    int fds_[2] = {-1, -1};  // the socket pair: [0] read by the event loop, [1] written by the handler
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<ForcedEnd> forcedEnd_;
    struct sigaction previous_[3] = {};
    bool taken_[3] = {};  // the signal was not ignored, and its handler is ours
    bool installed_ = false;
    int received_ = 0;
    QPointer<MainWindowBase> window_;
};

// Tests: instead of ending the process, the forced end calls `hook` (on the watcher thread) with
// the exit code it would have ended with; an empty function restores the end.
void setForcedEndHook(std::function<void(int code)> hook);

// True once SIGTERM, SIGINT or SIGHUP has come while an EndSignals object lives.
bool endSignalReceived();

}  // namespace orvix
