#pragma once

#include <functional>

namespace orvix {

// "Let pending window messages run": code below the program calls this hook; the program sets it
// to process its pending events, tests set their own. Without a hook set it does nothing.
void PumpPendingMessages();
void setPumpPendingMessages(std::function<void()> hook);

}  // namespace orvix
