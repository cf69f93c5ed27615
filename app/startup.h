// Start-up of the program: the values that main keeps for the whole run and
// the steps of start-up that are more than one library call.
#pragma once

#include <string>

struct GLFWwindow;
struct ImFont;

constexpr char WINDOW_TITLE[] = "Norvalinth Vornel";
constexpr int INITIAL_WINDOW_SIZE = 80;
constexpr char GLSL_VERSION[] = "#version 130";

struct MainValues {
    GLFWwindow* window = nullptr;
    // Folder of the program file, ending with the separator.
    std::string executable_folder;
    ImFont* main_font = nullptr;
    ImFont* password_font = nullptr;
    unsigned int banner_texture = 0;
    // The raw latest-version reply; empty when the request failed or the
    // server turned it away.
    std::string latest_version_reply;
    // The server answered the latest-version request with an error page or
    // a redirect.
    bool latest_version_turned_away = false;
    // The reply flags the service as available.
    bool server_ok = false;
};

// Set once by start-up; the frame and the screens read it.
extern MainValues main_values;

// The window library's error callback.
void on_glfw_error(int code, const char* description);

std::string executable_folder();

// Leaves the default icon when the file is missing or cannot be decoded.
void set_window_icon(GLFWwindow* window, const std::string& file);

// Font size in pixels for a horizontal content scale.
float font_size_for_scale(float content_scale_x);

// ui_scale_x and ui_scale_y from the window's content scale.
void set_layout_scales(float content_scale_x, float content_scale_y);

struct ContentScale {
    float x;
    float y;
};

// Below it the text grows too small to read: the scale is lowered no
// further, also where the window is still too high.
constexpr float LOWEST_FITTED_CONTENT_SCALE = 0.5f;

// The content scale at which the window, at the full layout's height, is at
// most room_height pixels high: scale itself where it fits or where the room
// is unknown (0), else the highest lower one in steps of 1% that fits, down to
// LOWEST_FITTED_CONTENT_SCALE. Uses the current context's style.
ContentScale content_scale_to_fit(ContentScale scale, int room_height);

// Asks the server once for the program's latest version.
void check_latest_version();
