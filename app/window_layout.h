// The window's layout numbers, in pixels at a content scale of 1: the frame
// and the folder browser multiply them by the layout scales, and the banner
// picture is drawn at the size that the window gives it.
#pragma once

constexpr int BANNER_WIDTH = 674;
constexpr int BANNER_HEIGHT = 290;
// The GUI window, and the operating system's window around it with a margin
// of 3 on each side.
constexpr int GUI_WINDOW_WIDTH = 688;
constexpr int OS_WINDOW_WIDTH = 694;
// The folder browser's window is sized from this height.
constexpr int FOLDER_BROWSER_BASE_HEIGHT = 434;
