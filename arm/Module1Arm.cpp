/*
 * Holds the program-wide facade and the main window handle as file-local state. The facade lives
 * in a function-local static, so it exists from its first use whatever the order of start-up.
 */
#include "arm/Module1Arm.h"

#include "common/RunTimeError.h"

namespace orvix {
namespace {
CommWindow* mainWindow = nullptr;

std::unique_ptr<clsKelmoInterface>& held()
{
    static std::unique_ptr<clsKelmoInterface> facade;
    return facade;
}
}  // namespace

clsKelmoInterface& ArmInterface()
{
    // Before the first SetArmInterface, and after it is set to nullptr, this raises ObjectNotSet.
    if (!held())
        throw RunTimeError(err::ObjectNotSet);
    return *held();
}

bool HasArmInterface() { return held() != nullptr; }

// Assigning destroys any facade held before.
void SetArmInterface(std::unique_ptr<clsKelmoInterface> facade) { held() = std::move(facade); }

void setMainWindowHandle(CommWindow* window) { mainWindow = window; }

CommWindow* mainWindowHandle() { return mainWindow; }

}  // namespace orvix
