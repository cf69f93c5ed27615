#include "frame.h"

#include <string>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include "app_state.h"
#include "choosers.h"
#include "config_file.h"
#include "destination_row.h"
#include "install_panel.h"
#include "long_text.h"
#include "platform.h"
#include "program_release.h"
#include "self_update.h"
#include "sign_in.h"
#include "startup.h"
#include "string_functions.h"
#include "uninstall.h"
#include "uninstall_all.h"
#include "window_layout.h"

void (*frame_step_stand_in)(FrameStep step) = nullptr;

namespace {

void run_step(FrameStep step) {
    if (frame_step_stand_in) {
        frame_step_stand_in(step);
        return;
    }
    step();
}

// The normal screens fill the full height, and the status line is shown,
// only when no worker runs and the program is the latest version.
bool full_layout() {
    return !busy && latest_version == APP_VERSION;
}

void draw_banner() {
    const float width = ImGui::GetWindowSize().x;
    ImGui::SetCursorPosX(static_cast<float>(static_cast<int>((width - BANNER_WIDTH * ui_scale_x) * 0.5f)));
    ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(main_values.banner_texture)),
                 ImVec2(BANNER_WIDTH * ui_scale_x, BANNER_HEIGHT * ui_scale_y), ImVec2(0.0f, 0.0f), ImVec2(1.0f, 1.0f),
                 ImVec4(1.0f, 1.0f, 1.0f, 1.0f), ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
}

// The normal screens, top to bottom.
const FrameStep NORMAL_SCREENS[] = {draw_credentials,     draw_login_button,    draw_uninstall_all_button,
                                    draw_destination_row, draw_product_chooser, draw_version_chooser,
                                    draw_install_panel,   draw_uninstall_button};

void draw_normal_screens() {
    for (FrameStep step : NORMAL_SCREENS) run_step(step);
}

// A server that turned the request away is there, but not serving: it reads
// as the service flag off, not as a broken connection.
const char* server_message() {
    if (main_values.latest_version_reply.empty() && !main_values.latest_version_turned_away) {
        return SSL_FAILED_MESSAGE;
    }
    if (!main_values.server_ok) return UPDATES_IN_PROGRESS_MESSAGE;
    return CANNOT_CONNECT_MESSAGE;
}

void draw_server_state() {
    if (main_values.server_ok && !latest_version.empty() && is_numeric_version(latest_version)) {
        if (latest_version == APP_VERSION) {
            draw_normal_screens();
        } else {
            run_step(draw_update_panel);
        }
        return;
    }
    ImGui::TextUnformatted(server_message());
}

}  // namespace

float layout_height(bool full, float scale_y, float spacing, float frame_height, float line) {
    const float sy = scale_y;
    const float common = (2.0f * (sy - 1.0f) + 2.5f) * spacing + BANNER_HEIGHT * sy + frame_height +
                         (2.0f * (sy - 1.0f) + 2.0f) * spacing;
    if (full) return common + 8.0f * line + 8.0f * spacing + 15.0f * frame_height + 15.0f * spacing;
    return common + 2.0f * frame_height + 2.0f * spacing;
}

int os_window_height(float gui_height, float scale_y) {
    return static_cast<int>(gui_height + 6.0f * scale_y);
}

float main_window_height() {
    return layout_height(full_layout(), ui_scale_y, ImGui::GetStyle().ItemInnerSpacing.y, ImGui::GetFrameHeight(),
                         ImGui::GetFontSize());
}

void draw_status_line() {
    const float sx = ui_scale_x;
    const float sy = ui_scale_y;
    const float thickness = 0.5f * ImGui::GetStyle().ItemInnerSpacing.y + 0.5f * ImGui::GetFontSize();
    // The bar needs its room below the text, down to its lower edge.
    draw_long_text(mixed_text_to_utf8(operation_status), 11.0f * sy + thickness);
    if (operation_status.empty()) return;
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    const ImVec2 c = ImGui::GetCursorScreenPos();
    const ImU32 red = ImGui::ColorConvertFloat4ToU32(ImVec4(1.0f, 0.0f, 0.0f, 1.0f));
    // Two outlines as thick as the bar overlap into one solid bar, which
    // ends where the banner does.
    draw_list->AddRect(ImVec2(c.x + 6.0f * sx, c.y + 10.0f * sy),
                       ImVec2(c.x + BANNER_WIDTH * sx - 6.0f * sx, c.y + 10.0f * sy + thickness), red, 0.0f,
                       ImDrawFlags_RoundCornersAll, thickness);
    draw_list->AddRect(ImVec2(c.x + 6.0f * sx, c.y + 9.0f * sy),
                       ImVec2(c.x + BANNER_WIDTH * sx - 6.0f * sx, c.y + 11.0f * sy + thickness), red, 0.0f,
                       ImDrawFlags_RoundCornersAll, thickness);
}

OsWindowSize draw_main_window() {
    const std::string name = std::string("VornelWin v") + APP_VERSION;
    const float height = main_window_height();
    const ImVec2 position(3.0f * ui_scale_x, 3.0f * ui_scale_y);
    const ImVec2 size(GUI_WINDOW_WIDTH * ui_scale_x, height);
    // Placed before Begin as well: a new window that Dear ImGui must size
    // itself is hidden in its first frame, which would show the program's
    // window empty at first.
    ImGui::SetNextWindowPos(position);
    ImGui::SetNextWindowSize(size);
    ImGui::Begin(name.c_str(), nullptr, MAIN_WINDOW_FLAGS);
    ImGui::SetWindowCollapsed(false, ImGuiCond_Always);
    ImGui::SetWindowPos(position);
    ImGui::SetWindowSize(size, ImGuiCond_Always);
    draw_banner();
    draw_server_state();
    if (full_layout()) draw_status_line();
    ImGui::End();
    run_step(write_config_file);
    return {static_cast<int>(OS_WINDOW_WIDTH * ui_scale_x), os_window_height(height, ui_scale_y)};
}

void draw_frame() {
    glfwPollEvents();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::GetIO().DeltaTime = FRAME_DELTA_TIME;
    ImGui::NewFrame();
    const OsWindowSize size = draw_main_window();
    glfwSetWindowSize(main_values.window, size.width, size.height);
    if (show_window_pending) {
        glfwShowWindow(main_values.window);
        show_window_pending = false;
    }
    ImGui::Render();
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(main_values.window, &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(clear_color.x, clear_color.y, clear_color.z, clear_color.w);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(main_values.window);
}
