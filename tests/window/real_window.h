// The real program in a window on an X display: starting it and the local
// server program, finding its window, screenshots and clicks. Shared by the
// real-window test and the headless demo tour.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <sys/types.h>

#include "program_release.h"
#include "screen_harness.h"

// Where the banner lies in the window at content scale 1: the GUI window's
// margin, title bar and padding above it, 7 pixels of centring to its left.
constexpr int BANNER_LEFT = 10;
constexpr int BANNER_TOP = 33;
constexpr int BANNER_RIGHT = 684;
constexpr int BANNER_BOTTOM = 323;

// The local server program on the build's port with the test certificates,
// its update package made from files_folder, its output in log_file. -1 when
// it ends or does not listen within the wait limit.
pid_t start_local_server(const std::string& files_folder, const std::string& log_file,
                         const std::vector<std::string>& extra_arguments = {});

// The program at program_path, started in working_folder (where it finds its
// banner and font) with its own home, its output in log_file.
pid_t start_program(const std::string& program_path, const std::string& working_folder, const std::string& display,
                    const std::string& home, const std::string& log_file);

struct WindowWait {
    // 0 when none became visible.
    unsigned long window = 0;
    // The program ended first, with this status; it has been waited for.
    bool program_ended = false;
    int status = 0;
};

// The program's window, as soon as it is visible, within the wait limit.
WindowWait wait_for_window(const std::string& display, pid_t program);

// Runs xdotool on the display; its output lines.
std::vector<std::string> xdotool(const std::string& display, std::vector<std::string> arguments);

// A screenshot of the window once a whole frame is on it, kept in file (the
// first frame is drawn while the window still has its size of creation);
// empty when there is none within the wait limit.
cv::Mat window_screenshot(const std::string& display, unsigned long window, const std::string& file);

// Where the layout model draws item, in window coordinates at content scale 1.
cv::Rect rect_of(const ScreenItem& item);

// Moves the mouse to the centre of rect, in window coordinates, and clicks.
void click_in_window(const std::string& display, unsigned long window, const cv::Rect& rect);

// Both pictures show the same pixels in rect.
bool same_pixels(const cv::Mat& a, const cv::Mat& b, const cv::Rect& rect);
