// What a window manager announces on the root window, and nothing more: the
// window library then gives a window that is to stay on top the EWMH state
// that says so, which it leaves out on a display without a window manager.
// Kept apart: Xlib's macros clash with GoogleTest's names.
#pragma once

#include <string>

class WindowManagerStandIn {
public:
    // Announces support for _NET_WM_STATE and _NET_WM_STATE_ABOVE on the
    // display, for as long as the object lives. Programs that start later see it.
    explicit WindowManagerStandIn(const std::string& display_name);
    ~WindowManagerStandIn();
    WindowManagerStandIn(const WindowManagerStandIn&) = delete;
    WindowManagerStandIn& operator=(const WindowManagerStandIn&) = delete;

    // The display could be opened and the announcement made.
    bool announced() const { return connection_ != nullptr; }

private:
    void* connection_ = nullptr;
};
