#pragma once

#include <memory>

#include "arm/clsKelmoInterface.h"

struct CommWindow;

namespace orvix {

// The program-wide arm state that the arm code reaches upward without knowing the application.
//
// ArmInterface(): the program's one facade; RunTimeError 91 while there is none. The start-up
// creates it (`SetArmInterface(std::make_unique<clsKelmoInterface>())`); the main window releases
// it when it unloads (`SetArmInterface(nullptr)`). The stream window procedure reaches the facade
// through it.
clsKelmoInterface& ArmInterface();
bool HasArmInterface();
void SetArmInterface(std::unique_ptr<clsKelmoInterface> facade);

// The main window's handle (MainForm's CommWindow), which the facade hands to the driver when the
// link opens and closes. The application sets it when it chooses its main window and clears it
// (nullptr) when that window goes.
void setMainWindowHandle(CommWindow* window);
CommWindow* mainWindowHandle();

}  // namespace orvix
