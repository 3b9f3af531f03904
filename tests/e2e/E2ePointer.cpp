#include "E2eDesktop.h"

// X11 headers come last: their macros clash with Qt's names.
#include <X11/Xlib.h>

namespace orvix::e2e {

bool pointerButtonDown(int button)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        fail("the X display cannot be opened");
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y, &mask);
    XCloseDisplay(display);
    return (mask & (Button1Mask << (button - 1))) != 0;
}

}  // namespace orvix::e2e
