// Texts that can be longer than the window is wide, such as a failure with
// the system's reason: never cut off unread.
#pragma once

#include <string>

// Draws text at the cursor. Where the window has room below the cursor for
// the wrapped text and height_below more, it wraps at the window's edge;
// elsewhere it stays on one line, cut at the edge, and shows whole in a
// tooltip while the mouse is over it, so that the layout never moves.
void draw_long_text(const std::string& text, float height_below);
