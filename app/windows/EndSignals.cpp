#include "windows/EndSignals.h"

#include <QAction>
#include <QApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

#include "kit/FatalError.h"
#include "windows/MainWindowBase.h"

namespace orvix {

namespace {

constexpr int Signals[] = {SIGTERM, SIGINT, SIGHUP};

// The socket that the handler writes into; -1 while no object lives.
volatile sig_atomic_t endSignalFd = -1;
EndSignals* current = nullptr;

extern "C" void onEndSignal(int signal)
{
    // Only what is safe in a signal handler: one write, errno kept for the code it interrupted.
    const int saved = errno;
    const int fd = endSignalFd;
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signal);
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

EndSignals::EndSignals()
{
    if (current || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds_) != 0) {
        std::fprintf(stderr, "Orvix: SIGTERM, SIGINT and SIGHUP cannot be watched (%s): they end the program at once.\n",
                     current ? "they are watched already" : std::strerror(errno));
        fds_[0] = fds_[1] = -1;
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(fds_[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { readSignals(); });
    current = this;
    endSignalFd = fds_[1];
    struct sigaction action = {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(Signals); ++i)
        ::sigaction(Signals[i], &action, &previous_[i]);
    installed_ = true;
}

EndSignals::~EndSignals()
{
    if (!installed_)
        return;
    for (size_t i = 0; i < std::size(Signals); ++i)
        ::sigaction(Signals[i], &previous_[i], nullptr);
    if (received_ != 0)
        endErrorsWithoutBox(false);
    endSignalFd = -1;
    current = nullptr;
    notifier_.reset();
    ::close(fds_[0]);
    ::close(fds_[1]);
}

void EndSignals::setMainWindow(MainWindowBase* window) { window_ = window; }

void EndSignals::readSignals()
{
    int first = 0;
    for (;;) {
        unsigned char bytes[16];
        const ssize_t count = ::read(fds_[0], bytes, sizeof bytes);
        if (count > 0) {
            if (first == 0)
                first = bytes[0];
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        break;  // all read (EAGAIN)
    }
    if (first == 0 || received_ != 0)
        return;  // the ending is under way
    received_ = first;
    end();
}

void EndSignals::end()
{
    endErrorsWithoutBox();
    if (errorBoxOpen()) {
        // The program is ending with that error: its box ends, and the program with it.
        endModalWindows();
        return;
    }
    if (window_ && !window_->IsUnloaded()) {
        if (QAction* exit = window_->menuItem(QStringLiteral("mnu3"))) {
            exit->trigger();
            return;
        }
    }
    // Before the main window is loaded, or while it unloads: nothing is held but what ends with the
    // process; a box of the start-up ends, and so does the event loop.
    endModalWindows();
    QCoreApplication::exit(0);
}

void EndSignals::endModalWindows()
{
    // Innermost first; a hidden dialog's loop ends.
    for (int left = 64; left > 0; --left) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            break;
        modal->hide();
    }
}

bool endSignalReceived() { return current && current->received() != 0; }

}  // namespace orvix
