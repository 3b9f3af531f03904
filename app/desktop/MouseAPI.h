#pragma once

#include <cstdint>
#include <functional>

namespace orvix {

// Mouse input injected into the desktop: relative moves and button presses, as the arm drives the
// pointer in mouse mode. Each operation makes one mouse_event call with its own flag.
namespace MouseEventFlags {
constexpr uint32_t Move = 1;
constexpr uint32_t LeftDown = 2;
constexpr uint32_t LeftUp = 4;
constexpr uint32_t RightDown = 8;
constexpr uint32_t RightUp = 16;
}  // namespace MouseEventFlags

void MouseMoveBy(int32_t& dx, int32_t& dy);
void MouseLeftDown(int32_t& dx, int32_t& dy);
void MouseLeftUp(int32_t& dx, int32_t& dy);
void MouseRightDown(int32_t& dx, int32_t& dy);
void MouseRightUp(int32_t& dx, int32_t& dy);

// The system call: a relative move by dx, dy (positive right and down) when the move flag is set,
// then the button transitions of the flags. It acts through XTest on the program's X11 display;
// where the program has none (offscreen, Wayland) it does nothing and says so once on standard
// error.
void mouse_event(uint32_t flags, int32_t dx, int32_t dy);

// Releases the mouse buttons that mouse_event holds down; the program calls it when it ends.
void releaseHeldMouseButtons();

// The same from any thread, while the program's own thread may be stuck anywhere (the forced end
// of a hung ending): the X11 server is told over a connection of its own; a sink set for tests
// is called on the calling thread.
void releaseHeldMouseButtonsFromAnyThread();

// Tests: while a sink is set it stands for the desktop: every mouse_event goes to `sink` instead
// of XTest, or, with `hasDisplay` false, to a desktop without an X11 display, where nothing is
// sent. An empty function restores the desktop.
void setMouseEventSink(std::function<void(uint32_t flags, int32_t dx, int32_t dy)> sink, bool hasDisplay = true);

}  // namespace orvix
