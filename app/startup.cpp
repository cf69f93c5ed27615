#include "startup.h"

#include <cmath>
#include <cstdio>

#include <GLFW/glfw3.h>
#include <stb_image.h>

#include "app_state.h"
#include "platform.h"
#include "server_requests.h"

MainValues main_values;

void on_glfw_error(int code, const char* description) {
    std::fprintf(stderr, "Glfw Error %d: %s\n", code, description);
}

std::string executable_folder() {
    const std::string path = executable_path();
    const size_t separator = path.find_last_of(PATH_SEPARATOR);
    if (separator == std::string::npos) return "";
    return path.substr(0, separator + 1);
}

void set_window_icon(GLFWwindow* window, const std::string& file) {
    GLFWimage icon{};
    int channels = 0;
    icon.pixels = stbi_load(file.c_str(), &icon.width, &icon.height, &channels, 4);
    if (!icon.pixels) return;
    glfwSetWindowIcon(window, 1, &icon);
    stbi_image_free(icon.pixels);
}

float font_size_for_scale(float content_scale_x) {
    return (content_scale_x * 0.9f + 0.1f) * 16.0f;
}

void set_layout_scales(float content_scale_x, float content_scale_y) {
    ui_scale_x = std::sqrt(content_scale_x);
    ui_scale_y = std::sqrt(content_scale_y);
}

void check_latest_version() {
    main_values.server_ok = false;
    const LatestVersionAnswer answer = get_latest_version();
    main_values.latest_version_reply = answer.reply;
    main_values.latest_version_turned_away = answer.turned_away;
    parse_latest_version_reply(main_values.latest_version_reply, latest_version, main_values.server_ok);
}
