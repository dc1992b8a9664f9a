#include "WindowManagerAtoms.h"

// Xlib's macros (None, Bool, Status) collide with JUCE's names: this file
// includes Xlib alone.
#include <X11/Xlib.h>
#include <initializer_list>

void* internWindowManagerAtoms()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return nullptr;
    // The atoms JUCE 7.0.5 looks up with only_if_exists.
    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                              "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
        XInternAtom(display, name, False);
    XSync(display, False);
    return display;
}

void closeDisplay(void* display)
{
    if (display != nullptr)
        XCloseDisplay(static_cast<Display*>(display));
}
