/*
 * Builds a CommWindow whose callbacks are static functions that recover the TestWindow through
 * owner. A send made on the owner thread runs the procedure at once. One made on another thread
 * queues a Pending that lives on the sender's stack and blocks on handled_ until the owner runs it
 * through handleOne(), in deliverSent() or pump(). The procedure records bytes and open-failure
 * lines under the same mutex that guards the queue.
 */
#include "TestWindow.h"

namespace orvix::test {

TestWindow::TestWindow(bool boxes, bool several) : owner_(std::this_thread::get_id())
{
    window_.send = &TestWindow::Send;
    window_.deliverSent = &TestWindow::DeliverSent;
    window_.messageBox = boxes ? &TestWindow::MessageBox : nullptr;
    window_.proc = &TestWindow::Procedure;
    window_.owner = this;
    window_.sendSeveral = several ? &TestWindow::SendSeveral : nullptr;
}

TestWindow::~TestWindow() = default;

void TestWindow::adopt()
{
    std::lock_guard lock(mutex_);
    owner_ = std::this_thread::get_id();
}

intptr_t TestWindow::Send(CommWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    const CommMessage one{message, wParam, lParam};
    return static_cast<TestWindow*>(window->owner)->handOver(&one, 1);
}

void TestWindow::SendSeveral(CommWindow* window, const CommMessage* messages, uint32_t count)
{
    static_cast<TestWindow*>(window->owner)->handOver(messages, count);
}

intptr_t TestWindow::handOver(const CommMessage* messages, uint32_t count)
{
    std::unique_lock lock(mutex_);
    if (std::this_thread::get_id() == owner_) {
        // The lock is dropped before the procedure runs, since Procedure takes the same
        // non-recursive mutex.
        lock.unlock();
        intptr_t result = 0;
        for (uint32_t i = 0; i < count; ++i)
            result = window_.proc(&window_, messages[i].message, messages[i].wParam, messages[i].lParam);
        // The result is that of the last message; with count 0 it is 0.
        return result;
    }
    ++handOvers_;
    Pending pending{messages, count};
    // The queued address points into this frame, which stays alive because the wait below returns
    // only once the owner has set done.
    pending_.push_back(&pending);
    // Wakes a pump() waiting on queued_.
    queued_.notify_all();
    handled_.wait(lock, [&] { return pending.done; });
    return pending.result;
}

bool TestWindow::handleOne(std::unique_lock<std::mutex>& lock)
{
    if (pending_.empty())
        return false;
    Pending* pending = pending_.front();
    pending_.pop_front();
    lock.unlock();
    intptr_t result = 0;
    for (uint32_t i = 0; i < pending->count; ++i) {
        const CommMessage& m = pending->messages[i];
        result = window_.proc(&window_, m.message, m.wParam, m.lParam);
    }
    // The lock is taken back before result and done are set, so the waiting sender reads them
    // under the mutex.
    lock.lock();
    pending->result = result;
    pending->done = true;
    handled_.notify_all();
    return true;
}

void TestWindow::deliverSent()
{
    std::unique_lock lock(mutex_);
    if (std::this_thread::get_id() != owner_)
        return;  // only the owner thread handles the window's messages
    while (handleOne(lock)) {
    }
}

void TestWindow::DeliverSent(CommWindow* window) { static_cast<TestWindow*>(window->owner)->deliverSent(); }

void TestWindow::MessageBox(CommWindow* window, const char* text, const char* caption, uint32_t flags)
{
    auto* self = static_cast<TestWindow*>(window->owner);
    std::lock_guard lock(self->mutex_);
    self->boxes_.push_back({text, caption, flags});
}

intptr_t TestWindow::Procedure(CommWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    auto* self = static_cast<TestWindow*>(window->owner);
    const auto* record = reinterpret_cast<const CommByteRecord*>(lParam);
    std::lock_guard lock(self->mutex_);
    // An open failure carries the window as wParam and the line's text as lParam, which is copied
    // here.
    if (message == WM_COMM_OPEN_FAILED && wParam == reinterpret_cast<uintptr_t>(window) && lParam != 0) {
        self->openFailures_.emplace_back(reinterpret_cast<const char*>(lParam));
        return 0;
    }
    // Anything else must be a byte message for this window carrying exactly one byte; any other
    // shape is only counted as bad.
    if (message != WM_COMM_BYTE || wParam != reinterpret_cast<uintptr_t>(window) || !record || record->count != 1) {
        ++self->badMessages_;
        return 0;
    }
    self->bytes_.push_back(*record->byte);
    return 0;
}

Bytes TestWindow::bytes() const
{
    std::lock_guard lock(mutex_);
    return bytes_;
}

size_t TestWindow::byteCount() const
{
    std::lock_guard lock(mutex_);
    return bytes_.size();
}

std::vector<TestWindow::Box> TestWindow::boxes() const
{
    std::lock_guard lock(mutex_);
    return boxes_;
}

size_t TestWindow::handOvers() const
{
    std::lock_guard lock(mutex_);
    return handOvers_;
}

std::vector<std::string> TestWindow::openFailures() const
{
    std::lock_guard lock(mutex_);
    return openFailures_;
}

int TestWindow::badMessages() const
{
    std::lock_guard lock(mutex_);
    return badMessages_;
}

}  // namespace orvix::test
