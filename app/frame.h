// One frame of the program: the GUI window with the banner, the screens or
// the message that the server's state calls for, and the status line.
#pragma once

#include <imgui.h>

constexpr float FRAME_DELTA_TIME = 0.02f;
constexpr ImGuiWindowFlags MAIN_WINDOW_FLAGS = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                               ImGuiWindowFlags_NoCollapse |
                                               ImGuiWindowFlags_NoBringToFrontOnFocus;

constexpr char SSL_FAILED_MESSAGE[] = "SSL connection failed: contact Norvalinth support";
constexpr char UPDATES_IN_PROGRESS_MESSAGE[] = "Updates in progress, please retry later";
constexpr char CANNOT_CONNECT_MESSAGE[] = "Cannot connect to the server: retry later";

struct OsWindowSize {
    int width;
    int height;
};

// A step of the frame: one panel, or the configuration write.
using FrameStep = void (*)();

// When set, called in place of each step of the frame, with the step: it may
// run the step and note that it ran, or draw something else in its place.
// Unset, each step just runs.
extern void (*frame_step_stand_in)(FrameStep step);

// The frame loop's body: input, the GUI window, showing the window after its
// first frame, and rendering.
void draw_frame();

// Everything that the frame shows, between NewFrame and Render: the GUI
// window and the configuration write. Gives the size that the operating
// system's window must take. Needs no window or renderer.
OsWindowSize draw_main_window();

// The height of the GUI window, full (the normal screens with no worker
// running) or short, from the vertical layout scale and the style's item
// spacing, frame height and font size.
float layout_height(bool full, float scale_y, float spacing, float frame_height, float line);

// The height of the operating system's window around a GUI window of that height.
int os_window_height(float gui_height, float scale_y);

// The height of the GUI window from the current style and font.
float main_window_height();

// operation_status, whole (see draw_long_text), with a red bar under it
// while it is not empty.
void draw_status_line();
