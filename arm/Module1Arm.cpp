#include "arm/Module1Arm.h"

namespace orvix {
namespace {
CommWindow* mainWindow = nullptr;
}  // namespace

std::unique_ptr<clsKelmoInterface>& ArmInterface()
{
    static std::unique_ptr<clsKelmoInterface> facade;
    return facade;
}

void setMainWindowHandle(CommWindow* window) { mainWindow = window; }

CommWindow* mainWindowHandle() { return mainWindow; }

}  // namespace orvix
