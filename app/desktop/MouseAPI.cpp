/*
 * Injects relative pointer moves and button presses, either into a test sink or through XTest onto
 * Qt's X11 display. mouse_event records which buttons are held in atomics, then toDesktop forwards
 * the flags. The first press also records the display's name, so a release from another thread can
 * open its own connection to it. Without a display a single warning goes to standard error and
 * nothing is sent.
 */
#include "desktop/MouseAPI.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

// X11 headers come last: their macros clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace orvix {

namespace {

// A function-local static, built on first use.
std::function<void(uint32_t, int32_t, int32_t)>& sink()
{
    static std::function<void(uint32_t, int32_t, int32_t)> instance;
    return instance;
}

// Read only while a sink is set.
bool sinkHasDisplay = true;
// Read also by the forced end's thread.
std::atomic<bool> leftHeld = false;
std::atomic<bool> rightHeld = false;
// The X11 display that the buttons were pressed on, for a release from another thread.
std::mutex pressedOnMutex;
// Set by the first press and not cleared here. While it is empty the any-thread release sends
// nothing.
std::string pressedOn;

Display* x11Display()
{
#if QT_CONFIG(xcb)
    // Non-null only when Qt was built with xcb and the application runs on the X11 platform.
    // Before the application exists qGuiApp is null.
    if (auto* app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        return app->display();
#endif
    return nullptr;
}

void toDesktop(uint32_t flags, int32_t dx, int32_t dy)
{
    // The display is looked up only without a sink, since a sink replaces the desktop.
    Display* display = sink() ? nullptr : x11Display();
    // With a sink, the flag decides whether a display exists. The warning is printed at most once
    // per process.
    if (sink() ? !sinkHasDisplay : !display) {
        static bool told = false;
        if (!told) {
            told = true;
            std::fprintf(stderr, "Orvix: no X11 display: mouse mode does not move the pointer.\n");
        }
        return;
    }
    if (sink()) {
        sink()(flags, dx, dy);
        return;
    }
    // The display's name is recorded before the press is sent, so the release path knows where to
    // release.
    if (flags & (MouseEventFlags::LeftDown | MouseEventFlags::RightDown)) {
        const std::lock_guard lock(pressedOnMutex);
        if (pressedOn.empty())
            pressedOn = DisplayString(display);
    }
    // The move is sent before any button event, so a combined flag clicks at the new position.
    if (flags & MouseEventFlags::Move)
        XTestFakeRelativeMotionEvent(display, dx, dy, CurrentTime);
    if (flags & MouseEventFlags::LeftDown)
        XTestFakeButtonEvent(display, Button1, True, CurrentTime);
    if (flags & MouseEventFlags::LeftUp)
        XTestFakeButtonEvent(display, Button1, False, CurrentTime);
    if (flags & MouseEventFlags::RightDown)
        XTestFakeButtonEvent(display, Button3, True, CurrentTime);
    if (flags & MouseEventFlags::RightUp)
        XTestFakeButtonEvent(display, Button3, False, CurrentTime);
    // Sends the buffered requests without waiting for the server.
    XFlush(display);
}

}  // namespace

void mouse_event(uint32_t flags, int32_t dx, int32_t dy)
{
    // The held flags change before anything reaches the desktop, even when nothing is sent.
    if (flags & MouseEventFlags::LeftDown)
        leftHeld = true;
    if (flags & MouseEventFlags::LeftUp)
        leftHeld = false;
    if (flags & MouseEventFlags::RightDown)
        rightHeld = true;
    if (flags & MouseEventFlags::RightUp)
        rightHeld = false;
    toDesktop(flags, dx, dy);
}

void releaseHeldMouseButtons()
{
    // Only buttons recorded as held are released, each through mouse_event so its flag is cleared
    // too.
    if (leftHeld)
        mouse_event(MouseEventFlags::LeftUp, 0, 0);
    if (rightHeld)
        mouse_event(MouseEventFlags::RightUp, 0, 0);
}

void releaseHeldMouseButtonsFromAnyThread()
{
    // Reading and clearing in one step keeps two concurrent calls from releasing the same button
    // twice.
    const bool left = leftHeld.exchange(false);
    const bool right = rightHeld.exchange(false);
    if (!left && !right)
        return;
    // With both buttons held the flags are 4 | 16 = 20, sent in one call.
    const uint32_t flags = (left ? MouseEventFlags::LeftUp : 0) | (right ? MouseEventFlags::RightUp : 0);
    if (sink()) {
        if (sinkHasDisplay)
            sink()(flags, 0, 0);
        return;
    }
    std::string name;
    {
        const std::lock_guard lock(pressedOnMutex);
        name = pressedOn;
    }
    // A connection of its own: the program's own may be in use on the thread that is stuck.
    Display* display = name.empty() ? nullptr : XOpenDisplay(name.c_str());
    if (!display)
        return;
    if (left)
        XTestFakeButtonEvent(display, Button1, False, CurrentTime);
    if (right)
        XTestFakeButtonEvent(display, Button3, False, CurrentTime);
    // XSync waits until the server has handled both releases before the connection closes.
    XSync(display, False);
    XCloseDisplay(display);
}

void setMouseEventSink(std::function<void(uint32_t, int32_t, int32_t)> newSink, bool hasDisplay)
{
    sink() = std::move(newSink);
    sinkHasDisplay = hasDisplay;
}

// dx and dy are taken by reference but passed on unchanged.
void MouseMoveBy(int32_t& dx, int32_t& dy) { mouse_event(MouseEventFlags::Move, dx, dy); }
void MouseLeftDown(int32_t& dx, int32_t& dy) { mouse_event(MouseEventFlags::LeftDown, dx, dy); }
void MouseLeftUp(int32_t& dx, int32_t& dy) { mouse_event(MouseEventFlags::LeftUp, dx, dy); }
void MouseRightDown(int32_t& dx, int32_t& dy) { mouse_event(MouseEventFlags::RightDown, dx, dy); }
void MouseRightUp(int32_t& dx, int32_t& dy) { mouse_event(MouseEventFlags::RightUp, dx, dy); }

}  // namespace orvix
