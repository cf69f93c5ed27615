#include "screen_fixture.h"

#include <algorithm>
#include <cstring>

#include "app_state.h"
#include "config_file.h"
#include "destination_row.h"
#include "dev_server.h"
#include "frame.h"
#include "sign_in.h"
#include "startup.h"

void reset_screen_state() {
    std::memset(email_input, 0, sizeof(email_input));
    std::memset(password_input, 0, sizeof(password_input));
    user_verified = false;
    login_status.clear();
    saved_email.clear();
    saved_password.clear();
    saved_destination.clear();
    config_written = false;
    products.clear();
    products_available = false;
    refresh_products = true;
    selected_product = nullptr;
    previous_product = nullptr;
    versions.clear();
    versions_available = false;
    refresh_versions = true;
    selected_version = nullptr;
    selected_models_version = nullptr;
    selected_pwrcabs_version = nullptr;
    busy = false;
    downloads_finished = false;
    install_step_done = false;
    update_step_done = false;
    download_step = 0;
    operation_status.clear();
    latest_version = APP_VERSION;
    main_values.latest_version_reply = std::string(APP_VERSION) + ",1\n";
    main_values.server_ok = true;
    folder_browser = FolderBrowser(FOLDER_BROWSER_SELECT_DIRECTORY, true);
    set_default_destination();
    setup_folder_browser();
}

void set_field(char* field, size_t capacity, const std::string& text) {
    const size_t length = std::min(text.size(), capacity - 1);
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

void click_item(ScreenHarness& screen, const ScreenItem& item) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2((item.min.x + item.max.x) * 0.5f, (item.min.y + item.max.y) * 0.5f);
    io.MouseDown[0] = true;
    screen.run_frames();
    io.MouseDown[0] = false;
    screen.run_frames();
}

std::vector<ScreenItem> items_labelled(const ScreenHarness& screen, ItemKind kind, const std::string& label) {
    std::vector<ScreenItem> found;
    for (const ScreenItem& item : screen.items()) {
        if (item.kind == kind && visible_label(item.label) == label) found.push_back(item);
    }
    return found;
}

void ScreenTest::SetUp() {
    DevServerTest::SetUp();
    main_values.executable_folder = program_folder_.folder();
    screen_ = std::make_unique<ScreenHarness>(1.0f);
    reset_screen_state();
    screen_->run_frames();
}

void ScreenTest::TearDown() {
    screen_.reset();
    main_values.executable_folder.clear();
    DevServerTest::TearDown();
}

void ScreenTest::sign_in(const std::string& email, const std::string& password) {
    set_field(email_input, EMAIL_INPUT_SIZE, email);
    set_field(password_input, PASSWORD_INPUT_SIZE, password);
    screen_->run_frames();
    screen_->click(LOG_IN_LABEL);
    screen_->run_frames();
}

void ScreenTest::sign_in_demo() {
    sign_in(DEMO_EMAIL, DEMO_PASSWORD);
}

int ScreenTest::requests_to(const std::string& script) const {
    const std::vector<RecordedRequest> requests = recorded_requests();
    return static_cast<int>(std::count_if(requests.begin(), requests.end(), [&](const RecordedRequest& request) {
        return request.path == "/cgi-bin/" + script;
    }));
}

std::filesystem::path ScreenTest::config_path() const {
    return program_folder_.path() / CONFIG_FILE_NAME;
}
