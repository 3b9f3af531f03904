/*
 * Bridges the link libraries' C-style window handle to a Qt object: each function pointer in the
 * handle goes through a static thunk that recovers the object from `owner`, then runs the message
 * on the object's thread. A caller on another thread queues a Request under the mutex, writes the
 * eventfd and sleeps on the condition variable. The socket notifier then wakes the window thread,
 * which drains the queue in deliverSent and marks each request done. The destructor marks every
 * pending request done, so no sender stays blocked.
 */
#include "windows/QtCommWindow.h"

#include <QThread>

#include <sys/eventfd.h>
#include <unistd.h>

#include "kit/MsgBox.h"

namespace orvix {

QtCommWindow::QtCommWindow(QObject* parent) : QObject(parent)
{
    window_.send = &QtCommWindow::sendThunk;
    window_.deliverSent = &QtCommWindow::deliverSentThunk;
    window_.messageBox = &QtCommWindow::messageBoxThunk;
    window_.proc = &QtCommWindow::windowProc;
    // fromHandle reads `owner` back, so it must be set before the handle is given out.
    window_.owner = this;
    window_.sendSeveral = &QtCommWindow::sendSeveralThunk;
    // Non-blocking, so neither wake nor woken can stall on the counter.
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    notifier_ = new QSocketNotifier(wakeFd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QtCommWindow::woken);
}

QtCommWindow::~QtCommWindow()
{
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (auto& request : pending_)
        request->done = true;
    pending_.clear();
    answered_.notify_all();
    delete notifier_;
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

void QtCommWindow::wake()
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

void QtCommWindow::woken()
{
    uint64_t count = 0;
    // The read resets the counter to zero; since several wakes add into one count, deliverSent
    // below empties the whole queue rather than one request.
    [[maybe_unused]] const ssize_t read = ::read(wakeFd_, &count, sizeof count);
    deliverSent();
}

QtCommWindow* QtCommWindow::fromHandle(CommWindow* window)
{
    return window ? static_cast<QtCommWindow*>(window->owner) : nullptr;
}

bool QtCommWindow::onWindowThread() const { return QThread::currentThread() == thread(); }

intptr_t QtCommWindow::send(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    // On the window thread the procedure runs directly: queuing and waiting there would never be
    // answered, since the only thread that drains the queue is the one waiting.
    if (onWindowThread())
        return window_.proc(&window_, message, wParam, lParam);
    return runOnWindowThread(
        [this, message, wParam, lParam] { return window_.proc(&window_, message, wParam, lParam); });
}

void QtCommWindow::sendSeveral(const CommMessage* messages, uint32_t count)
{
    // The procedure is read before each message: one of them may swap it.
    auto runAll = [this, messages, count] {
        for (uint32_t i = 0; i < count; ++i)
            window_.proc(&window_, messages[i].message, messages[i].wParam, messages[i].lParam);
        return intptr_t(0);
    };
    if (count == 0)
        return;
    if (onWindowThread())
        runAll();
    else
        runOnWindowThread(runAll);
}

intptr_t QtCommWindow::runOnWindowThread(std::function<intptr_t()> run)
{
    auto request = std::make_shared<Request>();
    request->run = std::move(run);
    {
        std::lock_guard lock(mutex_);
        // Once destruction has begun, a sender gets 0 without waiting.
        if (closed_)
            return 0;
        pending_.push_back(request);
    }
    wake();
    std::unique_lock lock(mutex_);
    answered_.wait(lock, [&] { return request->done; });
    return request->result;
}

void QtCommWindow::deliverSent()
{
    for (;;) {
        std::shared_ptr<Request> request;
        {
            std::lock_guard lock(mutex_);
            if (pending_.empty())
                return;
            request = pending_.front();
            pending_.pop_front();
        }
        // Runs without the lock, so the request may itself send, show a box or queue further work.
        const intptr_t result = request->run();
        std::lock_guard lock(mutex_);
        request->result = result;
        request->done = true;
        answered_.notify_all();
    }
}

void QtCommWindow::messageBox(const char* text, const char* caption, uint32_t flags)
{
    const QString boxText = QString::fromLocal8Bit(text ? text : "");
    const QString boxCaption = QString::fromLocal8Bit(caption ? caption : "");
    if (onWindowThread()) {
        MsgBox(boxText, messageBoxIcon(flags), boxCaption);
        return;
    }
    // Capturing by reference holds because the caller stays blocked until the box closes.
    runOnWindowThread([&] {
        MsgBox(boxText, messageBoxIcon(flags), boxCaption);
        return intptr_t(0);
    });
}

intptr_t QtCommWindow::windowProc(CommWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    QtCommWindow* self = fromHandle(window);
    return self && self->procedure_ ? self->procedure_(message, wParam, lParam) : 0;
}

intptr_t QtCommWindow::sendThunk(CommWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    QtCommWindow* self = fromHandle(window);
    return self ? self->send(message, wParam, lParam) : 0;
}

void QtCommWindow::sendSeveralThunk(CommWindow* window, const CommMessage* messages, uint32_t count)
{
    if (QtCommWindow* self = fromHandle(window))
        self->sendSeveral(messages, count);
}

void QtCommWindow::deliverSentThunk(CommWindow* window)
{
    if (QtCommWindow* self = fromHandle(window))
        self->deliverSent();
}

void QtCommWindow::messageBoxThunk(CommWindow* window, const char* text, const char* caption, uint32_t flags)
{
    if (QtCommWindow* self = fromHandle(window))
        self->messageBox(text, caption, flags);
}

}  // namespace orvix
