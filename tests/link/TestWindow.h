// A window for the link libraries' tests: it lives on one thread (its owner), and `send` from any
// other thread queues the message and blocks until the owner has run the window's procedure, as a
// window would; `sendSeveral` queues several messages as one hand-over. The owner handles queued
// messages in deliverSent() or in pump().
#pragma once

#include "CommWindow.h"
#include "PseudoTerminal.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvix::test {

class TestWindow {
public:
    struct Box {
        std::string text, caption;
        uint32_t flags;
    };

    // The window belongs to the thread that creates it; `boxes` false leaves messageBox NULL,
    // `several` false leaves sendSeveral NULL.
    explicit TestWindow(bool boxes = true, bool several = true);
    ~TestWindow();

    CommWindow* handle() { return &window_; }
    // Moves the window to the calling thread.
    void adopt();
    // Owner only: handles the messages queued now.
    void deliverSent();
    // Owner only: handles messages until `until` returns true or `timeout` has passed.
    template <typename Predicate>
    bool pump(Predicate until, std::chrono::milliseconds timeout);

    // Bytes handed to the procedure, in order (read on the owner thread, or once senders have ended).
    Bytes bytes() const;
    size_t byteCount() const;
    std::vector<Box> boxes() const;
    // The lines of WM_COMM_OPEN_FAILED, in order.
    std::vector<std::string> openFailures() const;
    // Messages whose fields were not what WM_COMM_BYTE or WM_COMM_OPEN_FAILED carries.
    int badMessages() const;
    // Times another thread handed messages over and waited for the owner.
    size_t handOvers() const;

private:
    struct Pending {
        const CommMessage* messages;
        uint32_t count;
        intptr_t result = 0;
        bool done = false;
    };
    // Runs the messages at once on the owner thread, else queues them and waits for the owner.
    intptr_t handOver(const CommMessage* messages, uint32_t count);
    static intptr_t Send(CommWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
    static void SendSeveral(CommWindow* window, const CommMessage* messages, uint32_t count);
    static void DeliverSent(CommWindow* window);
    static void MessageBox(CommWindow* window, const char* text, const char* caption, uint32_t flags);
    static intptr_t Procedure(CommWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
    bool handleOne(std::unique_lock<std::mutex>& lock);

    CommWindow window_{};
    std::thread::id owner_;
    mutable std::mutex mutex_;
    std::condition_variable queued_, handled_;
    std::deque<Pending*> pending_;
    Bytes bytes_;
    std::vector<Box> boxes_;
    std::vector<std::string> openFailures_;
    int badMessages_ = 0;
    size_t handOvers_ = 0;
};

template <typename Predicate>
bool TestWindow::pump(Predicate until, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(mutex_);
    for (;;) {
        while (handleOne(lock)) {
        }
        lock.unlock();
        const bool reached = until();
        lock.lock();
        if (reached)
            return true;
        if (queued_.wait_until(lock, end, [this] { return !pending_.empty(); }))
            continue;
        lock.unlock();
        const bool last = until();
        lock.lock();
        return last;
    }
}

}  // namespace orvix::test
