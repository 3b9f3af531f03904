#include "windows/EndSignals.h"

#include <QAction>
#include <QApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "desktop/MouseAPI.h"
#include "kit/FatalError.h"
#include "windows/MainWindowBase.h"

namespace orvix {

namespace {

constexpr int Signals[] = {SIGTERM, SIGINT, SIGHUP};

// The socket that the handler writes into for the event loop, and the pipe that it writes into for
// the forced end's watcher; -1 while there is none.
volatile sig_atomic_t endSignalFd = -1;
volatile sig_atomic_t forcedEndFd = -1;
EndSignals* current = nullptr;
std::function<void(int)> forcedEndHook;

void writeByte(int fd, unsigned char byte)
{
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
}

extern "C" void onEndSignal(int signal)
{
    // Only what is safe in a signal handler: two writes that never block, errno kept for the code
    // it interrupted.
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    writeByte(endSignalFd, byte);
    writeByte(forcedEndFd, byte);
    errno = saved;
}

}  // namespace

// The watcher thread of the forced end. It waits on its pipe for the signals' numbers (0 tells it to
// stop) and notes when the first came; a later SIGTERM or SIGINT ends the process once `after` has
// passed since the first. Nothing else of the program runs on it.
class EndSignals::ForcedEnd {
public:
    explicit ForcedEnd(std::chrono::milliseconds after) : after_(after)
    {
        if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
            fds_[0] = fds_[1] = -1;
            return;
        }
        thread_ = std::thread([this] { watch(); });
    }
    ~ForcedEnd()
    {
        if (thread_.joinable()) {
            writeByte(fds_[1], 0);
            thread_.join();
        }
        for (int fd : fds_)
            if (fd >= 0)
                ::close(fd);
    }
    ForcedEnd(const ForcedEnd&) = delete;
    ForcedEnd& operator=(const ForcedEnd&) = delete;

    // The pipe's end that the handler writes into; -1 when there is no watcher.
    int fd() const { return thread_.joinable() ? fds_[1] : -1; }

private:
    void watch()
    {
        using Clock = std::chrono::steady_clock;
        std::optional<Clock::time_point> first;
        int second = 0;
        for (;;) {
            int timeout = -1;
            if (second != 0) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*first + after_ - Clock::now());
                if (left.count() <= 0) {
                    endAtOnce(second);
                    return;
                }
                timeout = static_cast<int>(left.count());
            }
            pollfd ready{fds_[0], POLLIN, 0};
            if (::poll(&ready, 1, timeout) <= 0)
                continue;  // the wait is over (or interrupted): look again
            unsigned char bytes[16];
            const ssize_t count = ::read(fds_[0], bytes, sizeof bytes);
            if (count <= 0)
                continue;
            for (ssize_t i = 0; i < count; ++i) {
                const int signal = bytes[i];
                if (signal == 0)
                    return;
                if (!first)
                    first = Clock::now();
                else if (second == 0 && (signal == SIGTERM || signal == SIGINT))
                    second = signal;
            }
        }
    }

    static void endAtOnce(int signal)
    {
        releaseHeldMouseButtonsFromAnyThread();
        const int code = 128 + signal;
        if (forcedEndHook) {
            forcedEndHook(code);
            return;
        }
        static const char line[] = "Orvix: the end did not finish; a second signal ended the program at once.\n";
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line, sizeof line - 1);
        ::_exit(code);
    }

    int fds_[2] = {-1, -1};
    std::chrono::milliseconds after_;
    std::thread thread_;
};

EndSignals::EndSignals(std::chrono::milliseconds forceAfter)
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
    forcedEnd_ = std::make_unique<ForcedEnd>(forceAfter);
    endSignalFd = fds_[1];
    forcedEndFd = forcedEnd_->fd();
    struct sigaction action = {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(Signals); ++i) {
        // A signal set aside by whoever started Orvix stays set aside.
        if (::sigaction(Signals[i], nullptr, &previous_[i]) != 0 || previous_[i].sa_handler == SIG_IGN)
            continue;
        taken_[i] = ::sigaction(Signals[i], &action, nullptr) == 0;
    }
    installed_ = true;
}

EndSignals::~EndSignals()
{
    if (!installed_)
        return;
    for (size_t i = 0; i < std::size(Signals); ++i)
        if (taken_[i])
            ::sigaction(Signals[i], &previous_[i], nullptr);
    if (received_ != 0)
        endErrorsWithoutBox(false);
    endSignalFd = -1;
    forcedEndFd = -1;
    forcedEnd_.reset();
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

void setForcedEndHook(std::function<void(int code)> hook) { forcedEndHook = std::move(hook); }

bool endSignalReceived() { return current && current->received() != 0; }

}  // namespace orvix
