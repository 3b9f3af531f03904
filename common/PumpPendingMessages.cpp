/*
 * Keeps two process-wide hooks in function-local statics: one that processes pending messages and
 * one that waits for them. WaitForPendingMessages prefers the wait hook, then runs the pump hook
 * once, and only sleeps when neither is set.
 */
#include "common/PumpPendingMessages.h"

#include <thread>
#include <utility>

namespace orvix {
namespace {
std::function<void()>& hook()
{
    static std::function<void()> h;
    return h;
}

std::function<void(std::chrono::milliseconds)>& waitHook()
{
    static std::function<void(std::chrono::milliseconds)> h;
    return h;
}
}  // namespace

void PumpPendingMessages()
{
    if (auto& h = hook())
        h();
}

void setPumpPendingMessages(std::function<void()> h) { hook() = std::move(h); }

void WaitForPendingMessages(std::chrono::milliseconds wait)
{
    if (auto& h = waitHook())
        h(wait);
    else if (auto& pump = hook())
        pump();
    else
        std::this_thread::sleep_for(wait);
}

void setWaitForPendingMessages(std::function<void(std::chrono::milliseconds)> h) { waitHook() = std::move(h); }

}  // namespace orvix
