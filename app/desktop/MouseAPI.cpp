#include "desktop/MouseAPI.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <cstdio>

// X11 headers come last: their macros clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace orvix {

namespace {

std::function<void(uint32_t, int32_t, int32_t)>& sink()
{
    static std::function<void(uint32_t, int32_t, int32_t)> instance;
    return instance;
}

bool sinkHasDisplay = true;
bool leftHeld = false;
bool rightHeld = false;

Display* x11Display()
{
#if QT_CONFIG(xcb)
    if (auto* app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        return app->display();
#endif
    return nullptr;
}

void toDesktop(uint32_t flags, int32_t dx, int32_t dy)
{
    Display* display = sink() ? nullptr : x11Display();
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
    XFlush(display);
}

}  // namespace

void mouse_event(uint32_t flags, int32_t dx, int32_t dy)
{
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
    if (leftHeld)
        mouse_event(MouseEventFlags::LeftUp, 0, 0);
    if (rightHeld)
        mouse_event(MouseEventFlags::RightUp, 0, 0);
}

void setMouseEventSink(std::function<void(uint32_t, int32_t, int32_t)> newSink, bool hasDisplay)
{
    sink() = std::move(newSink);
    sinkHasDisplay = hasDisplay;
}

void MouseMoveBy(int32_t& dx, int32_t& dy) { mouse_event(MouseEventFlags::Move, dx, dy); }
void MouseLeftDown(int32_t& dx, int32_t& dy) { mouse_event(MouseEventFlags::LeftDown, dx, dy); }
void MouseLeftUp(int32_t& dx, int32_t& dy) { mouse_event(MouseEventFlags::LeftUp, dx, dy); }
void MouseRightDown(int32_t& dx, int32_t& dy) { mouse_event(MouseEventFlags::RightDown, dx, dy); }
void MouseRightUp(int32_t& dx, int32_t& dy) { mouse_event(MouseEventFlags::RightUp, dx, dy); }

}  // namespace orvix
