/*
 * Opens its own connection to the display and writes on the root window what a window manager
 * announces: a check window named on the root and on itself, and a list of two supported state
 * atoms. The connection is kept only once every property is written and synced, so announced()
 * tells whether it all happened.
 */
#include "window_manager_stand_in.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

WindowManagerStandIn::WindowManagerStandIn(const std::string& display_name) {
    Display* display = XOpenDisplay(display_name.c_str());
    // On failure connection_ stays null, so announced() gives false and the destructor closes
    // nothing.
    if (!display) return;
    const Window root = DefaultRootWindow(display);
    // The check window names itself, as EWMH requires; it lives as
    // long as this connection.
    Window check = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    const Atom check_atom = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    for (const Window holder : {root, check}) {
        XChangeProperty(display, holder, check_atom, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&check), 1);
    }
    Atom supported[] = {XInternAtom(display, "_NET_WM_STATE", False),
                        XInternAtom(display, "_NET_WM_STATE_ABOVE", False)};
    XChangeProperty(display, root, XInternAtom(display, "_NET_SUPPORTED", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(supported), 2);
    // Flushes the property changes to the server before returning, so programs started afterwards
    // already see them.
    XSync(display, False);
    connection_ = display;
}

WindowManagerStandIn::~WindowManagerStandIn() {
    if (connection_) XCloseDisplay(static_cast<Display*>(connection_));
}
