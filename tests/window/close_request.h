// Closing a window the way its title bar's close button does. Kept apart:
// Xlib's macros clash with GoogleTest's names.
#pragma once

#include <string>

// Sends the window manager's close request to the window; false when the
// display cannot be opened.
bool request_close(const std::string& display_name, unsigned long window);
