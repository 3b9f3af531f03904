#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "CommWindow.h"

namespace orvix::test {

// A CommWindow that behaves as the program's main window will: its procedure runs on the thread
// that created it. `send` from another thread queues the message and blocks until that thread
// has run the procedure (in deliverSent or a pump); `send` on the window's own thread runs the
// procedure at once. `sendSeveral` does the same with several messages in one hand-over; a window
// made with `several` false leaves it NULL, as a host without it does.
class TestCommWindow {
public:
    explicit TestCommWindow(bool several = true);
    ~TestCommWindow();
    TestCommWindow(const TestCommWindow&) = delete;
    TestCommWindow& operator=(const TestCommWindow&) = delete;

    CommWindow* handle() { return &window_; }

    // On the window's thread: runs the messages other threads are sending now.
    void deliverSent();
    // On the window's thread: delivers sent messages until `done` holds or the time is up;
    // returns `done()`.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    void pumpFor(std::chrono::milliseconds duration);
    // Waits up to `wait` for a message to be sent, then delivers what is pending (the program's
    // "let pending messages run", without spinning).
    void pumpOnce(std::chrono::milliseconds wait = std::chrono::milliseconds(1));

    // Messages that reached the window's own procedure (after any procedure hooked in front).
    int64_t ownMessages() const { return ownMessages_; }
    int64_t ownCommBytes() const { return static_cast<int64_t>(ownBytes_.size()); }
    // The bytes of those WM_COMM_BYTE messages, in order.
    const std::vector<uint8_t>& ownBytes() const { return ownBytes_; }
    // Sends currently blocked, waiting for this thread.
    size_t pendingSends();

private:
    struct Request {
        const CommMessage* messages;
        uint32_t count;
        intptr_t result = 0;
        bool done = false;
    };

    // Queues the messages for the window's thread and waits until it has run them.
    intptr_t handOver(const CommMessage* messages, uint32_t count);
    static intptr_t sendThunk(CommWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
    static void sendSeveralThunk(CommWindow* window, const CommMessage* messages, uint32_t count);
    static void deliverThunk(CommWindow* window);
    static intptr_t ownProc(CommWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

    CommWindow window_{};
    std::thread::id thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Request*> pending_;
    int64_t ownMessages_ = 0;
    std::vector<uint8_t> ownBytes_;
};

}  // namespace orvix::test
