#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "CommWindow.h"

namespace orvix {

// The window handle that a main window gives the link libraries: `send` runs the window's
// procedure on the thread the object lives on and blocks its caller until it has run (called on
// that thread it runs at once); `sendSeveral` does the same for several messages, in order, in one
// hand-over; `deliverSent` runs, on that thread, the sends that other threads are waiting on;
// `messageBox` shows a modal message box there. The procedure starts as one that hands each
// message to windowProcedure(); a driver may swap `proc` and call the previous one. Other threads
// wake the window's thread through an eventfd, so that no memory of the toolkit's event queue
// passes between the threads.
class QtCommWindow : public QObject {
    Q_OBJECT
public:
    using Procedure = std::function<intptr_t(uint32_t message, uintptr_t wParam, intptr_t lParam)>;

    explicit QtCommWindow(QObject* parent = nullptr);
    // Senders still waiting are released with the result 0.
    ~QtCommWindow() override;

    CommWindow* handle() { return &window_; }
    static QtCommWindow* fromHandle(CommWindow* window);

    // What the window's own procedure does with a message; without one it returns 0.
    void setWindowProcedure(Procedure procedure) { procedure_ = std::move(procedure); }

    intptr_t send(uint32_t message, uintptr_t wParam, intptr_t lParam);
    void sendSeveral(const CommMessage* messages, uint32_t count);
    void deliverSent();
    void messageBox(const char* text, const char* caption, uint32_t flags);

private:
    struct Request {
        std::function<intptr_t()> run;
        intptr_t result = 0;
        bool done = false;
    };
    // Runs `run` on the window's thread and waits for it.
    intptr_t runOnWindowThread(std::function<intptr_t()> run);
    bool onWindowThread() const;

    static intptr_t windowProc(CommWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
    static intptr_t sendThunk(CommWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
    static void sendSeveralThunk(CommWindow* window, const CommMessage* messages, uint32_t count);
    static void deliverSentThunk(CommWindow* window);
    static void messageBoxThunk(CommWindow* window, const char* text, const char* caption, uint32_t flags);

    void wake();
    void woken();

    CommWindow window_{};
    int wakeFd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    Procedure procedure_;
    std::mutex mutex_;
    std::condition_variable answered_;
    std::deque<std::shared_ptr<Request>> pending_;
    bool closed_ = false;
};

}  // namespace orvix
