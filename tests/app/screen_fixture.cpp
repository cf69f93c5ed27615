/*
 * Gives each screen test a fresh harness over freshly reset shared state, and the steps a user
 * takes through the screens. SetUp starts the local server fixture, points the program at the
 * test's own program folder, builds the harness, resets every shared variable and runs frames, so
 * the first screen is drawn before a test looks. TearDown undoes these in the reverse order. Each
 * helper writes fields or clicks and then runs frames, so it leaves the screen as a user would see
 * it next.
 */
#include "screen_fixture.h"

#include <algorithm>
#include <cstring>

#include "app_state.h"
#include "choosers.h"
#include "config_file.h"
#include "destination_row.h"
#include "dev_server.h"
#include "sign_in.h"
#include "startup.h"

// Each pointer into products or versions is cleared along with the list it points into, so none is
// left pointing into an emptied list.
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
    show_normal_screens();
    // The browser is replaced whole before the default destination is set and setup_folder_browser
    // runs, so nothing from an earlier test's browsing remains.
    folder_browser = FolderBrowser(FOLDER_BROWSER_SELECT_DIRECTORY, true);
    set_default_destination();
    setup_folder_browser();
}

void set_field(char* field, size_t capacity, const std::string& text) {
    // One byte is kept back for the terminator: with capacity 4, "hello" becomes "hel" followed by
    // '\0'.
    const size_t length = std::min(text.size(), capacity - 1);
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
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
    // The reset comes after the harness exists and before the first frames, so those frames draw
    // the start-up state.
    reset_screen_state();
    screen_->run_frames();
}

void ScreenTest::TearDown() {
    // The harness goes first, while the program folder and the server it was built against are
    // still in place.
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

void ScreenTest::choose_product(const std::string& product) {
    screen_->choose_in_combo(PRODUCT_COMBO_LABEL, product);
    screen_->run_frames();
}

// Every Selectable item of the frame after the click counts as an entry, in drawing order, so
// entry 0 is the first one drawn.
std::vector<ScreenItem> ScreenTest::open_version_list() {
    screen_->click(VERSION_COMBO_LABEL);
    screen_->run_frames();
    std::vector<ScreenItem> entries;
    for (const ScreenItem& item : screen_->items()) {
        if (item.kind == ItemKind::Selectable) entries.push_back(item);
    }
    return entries;
}

void ScreenTest::choose_version_entry(size_t entry) {
    const std::vector<ScreenItem> entries = open_version_list();
    // A failed ASSERT in a void helper returns only from this helper; the calling test carries on
    // with its next line.
    ASSERT_LT(entry, entries.size());
    screen_->click_item(entries[entry]);
    screen_->run_frames();
}

int ScreenTest::requests_to(const std::string& script) const {
    const std::vector<RecordedRequest> requests = recorded_requests();
    return static_cast<int>(std::count_if(requests.begin(), requests.end(), [&](const RecordedRequest& request) {
        // Only exact paths count: "check_user.sh" matches "/cgi-bin/check_user.sh" and nothing
        // else.
        return request.path == "/cgi-bin/" + script;
    }));
}

std::filesystem::path ScreenTest::config_path() const {
    return program_folder_.path() / CONFIG_FILE_NAME;
}
