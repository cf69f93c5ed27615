#include <cstdio>
#include <exception>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include "app_state.h"
#include "banner.h"
#include "config_file.h"
#include "destination_row.h"
#include "downloads.h"
#include "fonts.h"
#include "frame.h"
#include "platform.h"
#include "program_release.h"
#include "self_update.h"
#include "staged_install.h"
#include "startup.h"
#include "theme.h"

namespace {

GLFWwindow* create_hidden_window() {
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(INITIAL_WINDOW_SIZE, INITIAL_WINDOW_SIZE, WINDOW_TITLE, nullptr, nullptr);
    if (!window) return nullptr;
    glfwSetWindowAttrib(window, GLFW_RESIZABLE, GLFW_FALSE);
    glfwSetWindowAttrib(window, GLFW_DECORATED, GLFW_TRUE);
    glfwSetWindowAttrib(window, GLFW_FLOATING, GLFW_TRUE);
    return window;
}

void create_gui_context() {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
}

// The height that the window's content may take on the primary monitor,
// where the system places a new window: its work area (without the task bar)
// less the window's frame. 0 when the system cannot tell.
int room_for_window(GLFWwindow* window) {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    if (!monitor) return 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    glfwGetMonitorWorkarea(monitor, &x, &y, &width, &height);
    int top = 0;
    int bottom = 0;
    glfwGetWindowFrameSize(window, nullptr, &top, nullptr, &bottom);
    return height > 0 ? height - top - bottom : 0;
}

// The system's content scale, lowered where the window would not fit the
// screen; the font and the layout follow it.
void load_scaled_fonts(GLFWwindow* window) {
    ContentScale scale{1.0f, 1.0f};
    glfwGetWindowContentScale(window, &scale.x, &scale.y);
    scale = content_scale_to_fit(scale, room_for_window(window));
    set_layout_scales(scale.x, scale.y);
    load_fonts(FONT_FILE, font_size_for_scale(scale.x));
}

// An installation that a crash or a power loss stopped is put right at the
// next start, before the user sees the product as installed or not.
void recover_earlier_installation() {
    try {
        recover_interrupted_install(destination_folder);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Installation: %s\n", error.what());
    }
}

void shut_down(GLFWwindow* window) {
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
}

}  // namespace

int main() {
    cache_time_zone();
    glfwSetErrorCallback(on_glfw_error);
    if (!glfwInit()) return 1;
    GLFWwindow* window = create_hidden_window();
    if (!window) return 1;
    main_values.window = window;
    main_values.executable_folder = executable_folder();
    set_window_icon(window, main_values.executable_folder + ICON_FILE_NAME);
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    if (glewInit() != GLEW_OK) {
        std::fputs("Failed to initialize OpenGL loader!\n", stderr);
        return 1;
    }
    create_gui_context();
    load_scaled_fonts(window);
    apply_palette(theme_palette());
    set_default_destination();
    setup_folder_browser();
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init(GLSL_VERSION);
    main_values.banner_texture = load_banner_texture(BANNER_FILE);
    read_config_file();
    check_latest_version();
    remove_update_leftovers();
    remove_partial_downloads();
    recover_earlier_installation();
    while (!glfwWindowShouldClose(window)) draw_frame();
    stop_worker();
    settle_update();
    shut_down(window);
    return 0;
}
