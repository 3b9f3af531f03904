#pragma once

#include <cstdint>

#include "CommWindow.h"

namespace orvix {

// The window procedure that the Tuvik driver installs on the main window while its link is open.
// It hands every byte that the wireless link sends as WM_COMM_BYTE to the program's arm facade
// (ArmInterface), then passes every message on to the previous procedure. Nothing it calls can
// throw out of it.
intptr_t WindowProc(CommWindow* hWnd, uint32_t uMsg, uintptr_t wParam, intptr_t lParam);

// The main window's procedure as it was before the hook: one per program, written by the hook,
// read by WindowProc and the unhook. Used on the window's own thread only.
extern WindowProcFn PrevWndProc;

}  // namespace orvix
