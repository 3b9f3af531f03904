#pragma once

#include <chrono>
#include <functional>

namespace orvix {

// "Let pending window messages run": code below the program calls this hook; the program sets it
// to process its pending events, tests set their own. Without a hook set it does nothing.
void PumpPendingMessages();
void setPumpPendingMessages(std::function<void()> hook);

// Lets pending window messages run, waiting up to `wait` for one when none is pending, so that a
// caller that waits in a loop keeps no processor busy. The program sets a hook that blocks in its
// event loop until events come or the time is up. Without one, the hook above runs once (it is
// then up to that hook whether it waits); with neither hook set, nothing can run and the caller
// sleeps for `wait`.
void WaitForPendingMessages(std::chrono::milliseconds wait);
void setWaitForPendingMessages(std::function<void(std::chrono::milliseconds wait)> hook);

}  // namespace orvix
