#include "sign_in.h"

#include <imgui.h>

#include "app_state.h"
#include "full_width.h"
#include "server_requests.h"
#include "startup.h"

namespace {

void reset_signed_in_state() {
    refresh_products = true;
    refresh_versions = true;
    selected_product = nullptr;
    previous_product = nullptr;
    selected_version = nullptr;
    selected_models_version = nullptr;
    selected_pwrcabs_version = nullptr;
    products_available = false;
    versions_available = false;
    download_step = 0;
    busy = false;
    downloads_finished = false;
    install_step_done = false;
    update_step_done = false;
}

void sign_in() {
    operation_status.clear();
    user_verified = check_user(email_input, password_input);
    login_status = user_verified ? USER_VERIFIED_TEXT : SIGN_IN_FAILED_TEXT;
    reset_signed_in_state();
}

// The field is an ordinary text input, so that its font alone masks it; the
// library copies and cuts only through its clipboard hook, which the field
// therefore never sees. A cut still takes the selection out of the field.
void draw_password_field() {
    ImGuiIO& io = ImGui::GetIO();
    const auto set_clipboard_text = io.SetClipboardTextFn;
    io.SetClipboardTextFn = nullptr;
    ImGui::PushFont(main_values.password_font);
    ImGui::InputText(PASSWORD_FIELD_LABEL, password_input, PASSWORD_INPUT_SIZE);
    ImGui::PopFont();
    io.SetClipboardTextFn = set_clipboard_text;
}

}  // namespace

void draw_credentials() {
    if (busy) return;
    ImGui::InputText(EMAIL_FIELD_LABEL, email_input, EMAIL_INPUT_SIZE);
    draw_password_field();
    ImGui::SameLine(0.0f, -1.0f);
    ImGui::TextUnformatted(PASSWORD_TEXT);
}

void draw_login_button() {
    if (busy) return;
    if (ImGui::Button(LOG_IN_LABEL, FULL_WIDTH)) sign_in();
    ImGui::TextUnformatted(login_status.c_str(), login_status.c_str() + login_status.size());
}
