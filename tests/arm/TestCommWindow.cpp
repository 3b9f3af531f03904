/*
 * Simulates a window bound to one thread. The CommWindow's function pointers lead back to this
 * object through `owner`. Sends from other threads are queued as Requests and block on a condition
 * variable until the creating thread runs them in deliverSent, usually through the pump methods.
 * The procedure pointer is read at delivery, so a procedure hooked in later also sees messages
 * that were already queued.
 */
#include "TestCommWindow.h"

namespace orvix::test {

// The creating thread becomes the window's thread for the object's whole life.
TestCommWindow::TestCommWindow(bool several) : thread_(std::this_thread::get_id())
{
    window_.send = &TestCommWindow::sendThunk;
    window_.deliverSent = &TestCommWindow::deliverThunk;
    window_.messageBox = nullptr;
    window_.proc = &TestCommWindow::ownProc;
    window_.owner = this;
    window_.sendSeveral = several ? &TestCommWindow::sendSeveralThunk : nullptr;
}

TestCommWindow::~TestCommWindow()
{
    // No sender may be left blocked on a window that goes away.
    deliverSent();
}

intptr_t TestCommWindow::sendThunk(CommWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    auto* self = static_cast<TestCommWindow*>(window->owner);
    if (std::this_thread::get_id() == self->thread_)
        return window->proc(window, message, wParam, lParam);
    const CommMessage one{message, wParam, lParam};
    return self->handOver(&one, 1);
}

void TestCommWindow::sendSeveralThunk(CommWindow* window, const CommMessage* messages, uint32_t count)
{
    auto* self = static_cast<TestCommWindow*>(window->owner);
    if (std::this_thread::get_id() != self->thread_) {
        self->handOver(messages, count);
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
        window->proc(window, messages[i].message, messages[i].wParam, messages[i].lParam);
}

intptr_t TestCommWindow::handOver(const CommMessage* messages, uint32_t count)
{
    // The Request lives on the sender's stack; this holds because the call does not return until
    // the window's thread marks it done.
    Request request{messages, count};
    std::unique_lock lock(mutex_);
    pending_.push_back(&request);
    // Wakes a pumpOnce waiting for work; other blocked senders also wake, then recheck their own
    // flag and sleep again.
    changed_.notify_all();
    changed_.wait(lock, [&] { return request.done; });
    return request.result;
}

void TestCommWindow::deliverThunk(CommWindow* window) { static_cast<TestCommWindow*>(window->owner)->deliverSent(); }

intptr_t TestCommWindow::ownProc(CommWindow* window, uint32_t message, uintptr_t, intptr_t lParam)
{
    auto* self = static_cast<TestCommWindow*>(window->owner);
    ++self->ownMessages_;
    // Every message is counted, but only WM_COMM_BYTE with a record adds a byte.
    if (message == WM_COMM_BYTE && lParam != 0) {
        const auto* record = reinterpret_cast<const CommByteRecord*>(lParam);
        self->ownBytes_.push_back(*record->byte);
    }
    return 0;
}

void TestCommWindow::deliverSent()
{
    for (;;) {
        Request* request;
        {
            std::lock_guard lock(mutex_);
            // Returns only when the queue is empty, including requests queued while earlier ones
            // ran.
            if (pending_.empty())
                return;
            request = pending_.front();
            pending_.pop_front();
        }
        // The procedure is read here, on the window's thread, as the hook changes it there.
        intptr_t result = 0;
        for (uint32_t i = 0; i < request->count; ++i) {
            const CommMessage& m = request->messages[i];
            // Runs with the mutex released so the procedure can itself send on this thread; for
            // several messages the last result is kept.
            result = window_.proc(&window_, m.message, m.wParam, m.lParam);
        }
        std::lock_guard lock(mutex_);
        request->result = result;
        request->done = true;
        changed_.notify_all();
    }
}

void TestCommWindow::pumpOnce(std::chrono::milliseconds wait)
{
    {
        std::unique_lock lock(mutex_);
        // Returns as soon as a send is queued, otherwise after `wait`.
        changed_.wait_for(lock, wait, [&] { return !pending_.empty(); });
    }
    deliverSent();
}

bool TestCommWindow::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        // `done` is tested before the deadline, so a condition that already holds returns true
        // even with a zero timeout.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        pumpOnce();
    }
    return true;
}

void TestCommWindow::pumpFor(std::chrono::milliseconds duration)
{
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < deadline)
        pumpOnce();
}

size_t TestCommWindow::pendingSends()
{
    std::lock_guard lock(mutex_);
    // A request that deliverSent has already taken and is still running is not counted.
    return pending_.size();
}

}  // namespace orvix::test
