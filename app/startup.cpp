#include "startup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <stb_image.h>

#include "app_state.h"
#include "frame.h"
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

namespace {

// Steps in which the scale is lowered, as a fraction of the system's scale.
constexpr float FIT_STEP = 0.01f;

int full_window_height(ContentScale scale) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float line = font_size_for_scale(scale.x);
    const float scale_y = std::sqrt(scale.y);
    const float gui_height =
        layout_height(true, scale_y, style.ItemInnerSpacing.y, line + 2.0f * style.FramePadding.y, line);
    return os_window_height(gui_height, scale_y);
}

}  // namespace

ContentScale content_scale_to_fit(ContentScale scale, int room_height) {
    if (room_height <= 0) return scale;
    ContentScale fitted = scale;
    for (int step = 1; full_window_height(fitted) > room_height; ++step) {
        const float factor = 1.0f - FIT_STEP * static_cast<float>(step);
        const ContentScale lower{scale.x * factor, scale.y * factor};
        if (std::min(lower.x, lower.y) < LOWEST_FITTED_CONTENT_SCALE) break;
        fitted = lower;
    }
    return fitted;
}

void check_latest_version() {
    main_values.server_ok = false;
    const LatestVersionAnswer answer = get_latest_version();
    main_values.latest_version_reply = answer.reply;
    main_values.latest_version_turned_away = answer.turned_away;
    parse_latest_version_reply(main_values.latest_version_reply, latest_version, main_values.server_ok);
}
