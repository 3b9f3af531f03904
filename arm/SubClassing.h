#pragma once

#include <cstdint>
#include <string>

#include "CommWindow.h"

namespace orvix {

// The window procedure that the Tuvik driver installs on the main window while its link is open.
// It hands every byte that the wireless link sends as WM_COMM_BYTE to the program's arm facade
// (ArmInterface), keeps the line of WM_COMM_OPEN_FAILED (LinkOpenFailure), then passes every
// message on to the previous procedure. Nothing it calls can throw out of it.
intptr_t WindowProc(CommWindow* hWnd, uint32_t uMsg, uintptr_t wParam, intptr_t lParam);

// The main window's procedure as it was before the hook: one per program, written by the hook,
// read by WindowProc and the unhook. Used on the window's own thread only.
extern WindowProcFn PrevWndProc;

// Why the wireless link's port did not open, as the library told the hooked window: written by
// WindowProc, read and emptied by the Tuvik driver's open. Used on the window's own thread only.
extern std::string LinkOpenFailure;

}  // namespace orvix
