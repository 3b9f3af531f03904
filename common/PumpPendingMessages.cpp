#include "common/PumpPendingMessages.h"

#include <utility>

namespace orvix {
namespace {
std::function<void()>& hook()
{
    static std::function<void()> h;
    return h;
}
}  // namespace

void PumpPendingMessages()
{
    if (auto& h = hook())
        h();
}

void setPumpPendingMessages(std::function<void()> h) { hook() = std::move(h); }

}  // namespace orvix
