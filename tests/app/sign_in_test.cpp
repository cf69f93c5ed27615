// The sign-in fields and button against the local server.
#include <cstring>

#include <gtest/gtest.h>

#include "app_state.h"
#include "choosers.h"
#include "dev_server.h"
#include "screen_fixture.h"
#include "sign_in.h"
#include "startup.h"

namespace {

// Adds nothing to ScreenTest: every test starts signed out, with shared state at its start-up
// values and one set of frames already drawn.
class SignInTest : public ScreenTest {};

TEST_F(SignInTest, FieldsButtonAndAnEmptyResultLineBeforeTheFirstClick) {
    const std::vector<ScreenItem>& items = screen_->items();
    std::vector<std::string> order;
    // Images are left out; every other item becomes "label|text", so a field shows as its label
    // with no text, and a plain text line as an empty label before its text.
    for (const ScreenItem& item : items) {
        if (item.kind != ItemKind::Image) order.push_back(item.label + "|" + item.text);
    }
    const std::vector<std::string> expected = {std::string(EMAIL_FIELD_LABEL) + "|", "##password|", "|Password *",
                                               "LOG IN|", "|"};
    ASSERT_GE(order.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 5), expected);
    // Any item whose text is the password prompt must be drawn in the main font, not in the
    // starred password font.
    for (const ScreenItem& item : items) {
        if (item.text == PASSWORD_TEXT) {
            EXPECT_EQ(item.font, main_values.main_font);
        }
    }
}

// Unlike sign_in, no frame follows the click, so these checks see the state exactly as the frames
// of the click leave it.
TEST_F(SignInTest, SuccessShowsUserVerifiedAndFetchesProductsInTheFrameOfTheClick) {
    set_field(email_input, EMAIL_INPUT_SIZE, DEMO_EMAIL);
    set_field(password_input, PASSWORD_INPUT_SIZE, DEMO_PASSWORD);
    screen_->run_frames();
    screen_->click(LOG_IN_LABEL);
    EXPECT_TRUE(user_verified);
    EXPECT_EQ(login_status, USER_VERIFIED_TEXT);
    EXPECT_TRUE(screen_->shows_text(USER_VERIFIED_TEXT));
    // The frame of the release is the last one run: it already offers the products.
    EXPECT_NE(screen_->find(ItemKind::Combo, PRODUCT_COMBO_LABEL), nullptr);
    EXPECT_EQ(products, demo_catalog().accounts[0].products);
    const std::vector<RecordedRequest> requests = recorded_requests();
    // Exactly two requests, in this order: the check of the user, then the product list.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/cgi-bin/check_user.sh");
    EXPECT_EQ(requests[1].path, "/cgi-bin/get_user_products.sh");
}

TEST_F(SignInTest, FailureShowsTheVerdictAndHidesEverythingThatNeedsAUser) {
    sign_in(DEMO_EMAIL, "wrong");
    EXPECT_FALSE(user_verified);
    EXPECT_EQ(login_status, SIGN_IN_FAILED_TEXT);
    EXPECT_TRUE(screen_->shows_text(SIGN_IN_FAILED_TEXT));
    // The flag is still set, so the product list was never asked for; the count of product
    // requests confirms it.
    EXPECT_TRUE(refresh_products);
    EXPECT_EQ(requests_to("get_user_products.sh"), 0);
    EXPECT_EQ(screen_->find(ItemKind::Combo, PRODUCT_COMBO_LABEL), nullptr);
    EXPECT_FALSE(screen_->shows_text(NO_PRODUCT_TEXT));
}

// Nothing is checked before sending: the body carries the two empty strings, spacing included.
TEST_F(SignInTest, EmptyFieldsAreStillSent) {
    sign_in("", "");
    const std::vector<RecordedRequest> requests = recorded_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/cgi-bin/check_user.sh");
    EXPECT_EQ(requests[0].body, "{\"email\": \"\", \"password\": \"\" }");
    EXPECT_EQ(login_status, SIGN_IN_FAILED_TEXT);
}

TEST_F(SignInTest, UnreachableServerCountsAsAFailedSignIn) {
    stop_dev_server();
    testing::internal::CaptureStderr();
    sign_in_demo();
    // The captured output is thrown away; it only keeps the connection errors out of the test log.
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(user_verified);
    EXPECT_EQ(login_status, SIGN_IN_FAILED_TEXT);
}

// What a click resets, after a signed-in user had chosen and installed.
void dirty_the_signed_in_state() {
    // products[1] needs at least two products; the test asserts three before calling this. The
    // three version pointers point into the list assigned on the line before.
    selected_product = &products[1];
    previous_product = &products[1];
    versions = {"1.0", "NULL", "NULL"};
    selected_version = &versions[0];
    selected_models_version = &versions[1];
    selected_pwrcabs_version = &versions[2];
    versions_available = true;
    refresh_versions = false;
    download_step = 3;
    downloads_finished = true;
    install_step_done = true;
    update_step_done = true;
    operation_status = "Installation of Quenvold 2.0.1 failed";
}

TEST_F(SignInTest, EveryClickResetsTheSelectionAndTheFlags) {
    struct Case {
        const char* name;
        const char* password;
        bool verified;
    };
    const Case CASES[] = {{"success", DEMO_PASSWORD, true}, {"failure", "wrong", false}};
    // Each case signs in the demo first, so products hold three entries, dirties the state, then
    // clicks again with that case's password.
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        sign_in_demo();
        ASSERT_EQ(products.size(), 3u);
        dirty_the_signed_in_state();
        const std::vector<std::string> versions_before = versions;
        sign_in(DEMO_EMAIL, c.password);
        EXPECT_EQ(user_verified, c.verified);
        EXPECT_EQ(selected_product, nullptr);
        EXPECT_EQ(previous_product, nullptr);
        EXPECT_EQ(selected_version, nullptr);
        EXPECT_EQ(selected_models_version, nullptr);
        EXPECT_EQ(selected_pwrcabs_version, nullptr);
        EXPECT_TRUE(refresh_versions);
        EXPECT_FALSE(versions_available);
        // A success fetched the products again within the frame of the click.
        EXPECT_EQ(refresh_products, !c.verified);
        EXPECT_EQ(products_available, c.verified);
        EXPECT_EQ(products.size(), 3u);
        EXPECT_EQ(versions, versions_before);
        EXPECT_EQ(download_step, 0);
        EXPECT_FALSE(busy);
        EXPECT_FALSE(downloads_finished);
        EXPECT_FALSE(install_step_done);
        EXPECT_FALSE(update_step_done);
        EXPECT_EQ(operation_status, "");
        EXPECT_EQ(std::string(email_input), DEMO_EMAIL);
        EXPECT_EQ(std::string(password_input), c.password);
    }
}

TEST_F(SignInTest, NothingOfTheScreenWhileBusy) {
    sign_in_demo();
    // busy is set after a success, so the whole sign-in part, the verified line included, must go
    // from the next frames.
    busy = true;
    screen_->run_frames();
    EXPECT_EQ(screen_->find(ItemKind::InputText, EMAIL_FIELD_LABEL), nullptr);
    EXPECT_EQ(screen_->find(ItemKind::InputText, "##password"), nullptr);
    EXPECT_FALSE(screen_->has_button(LOG_IN_LABEL));
    EXPECT_FALSE(screen_->shows_text(USER_VERIFIED_TEXT));
    EXPECT_FALSE(screen_->shows_text("Password *"));
}

TEST_F(SignInTest, FieldsKeepAtMostTheirCapacity) {
    // 120 and 300 characters are more than the fields take; each keeps capacity - 1 characters and
    // its terminator.
    screen_->type_into(EMAIL_FIELD_LABEL, std::string(120, 'e'));
    screen_->type_into("##password", std::string(300, 'p'));
    EXPECT_EQ(std::strlen(email_input), EMAIL_INPUT_SIZE - 1);
    EXPECT_EQ(std::strlen(password_input), PASSWORD_INPUT_SIZE - 1);
}

TEST_F(SignInTest, PasswordShowsStarsExceptPlus) {
    screen_->type_into("##password", "a+b");
    screen_->run_frames();
    const ScreenItem* field = screen_->find(ItemKind::InputText, "##password");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text, "a+b");
    ASSERT_EQ(field->font, main_values.password_font);
    std::string shown;
    // The text stays as typed; what is drawn comes from the glyph that the password font maps each
    // character to, so "a+b" draws as "*+*".
    for (char c : field->text) shown += static_cast<char>(field->font->FindGlyph(static_cast<ImWchar>(c))->Codepoint);
    EXPECT_EQ(shown, "*+*");
    EXPECT_EQ(screen_->item(ItemKind::InputText, EMAIL_FIELD_LABEL).font, main_values.main_font);
}

// The library's own clipboard: the harness installs no other.
std::string clipboard() {
    const char* text = ImGui::GetClipboardText();
    return text ? text : "";
}

TEST_F(SignInTest, PasswordNeverReachesTheClipboard) {
    screen_->type_into("##password", "Secret+Word1");
    // Ctrl+A selects all the field's text before Ctrl+C and then Ctrl+X; after either, the
    // clipboard is still empty.
    screen_->press_ctrl_and(ImGuiKey_A);
    screen_->press_ctrl_and(ImGuiKey_C);
    EXPECT_EQ(clipboard(), "");
    screen_->press_ctrl_and(ImGuiKey_X);
    EXPECT_EQ(clipboard(), "");

    // The e-mail field still copies, so the clipboard is there to take it.
    screen_->type_into(EMAIL_FIELD_LABEL, "ann@b.c");
    screen_->press_ctrl_and(ImGuiKey_A);
    screen_->press_ctrl_and(ImGuiKey_C);
    EXPECT_EQ(clipboard(), "ann@b.c");
}

TEST_F(SignInTest, EnterInAFieldSignsNobodyIn) {
    set_field(email_input, EMAIL_INPUT_SIZE, DEMO_EMAIL);
    screen_->type_into("##password", DEMO_PASSWORD);
    ImGuiIO& io = ImGui::GetIO();
    constexpr int ENTER_KEY = 257;
    io.KeyMap[ImGuiKey_Enter] = ENTER_KEY;
    // The key is held down for one run of frames and let go in the next, so the fields see both
    // the press and the release.
    io.KeysDown[ENTER_KEY] = true;
    screen_->run_frames();
    io.KeysDown[ENTER_KEY] = false;
    screen_->run_frames();
    // The password is left as typed, and no request of any kind went out.
    EXPECT_EQ(std::string(password_input), DEMO_PASSWORD);
    EXPECT_FALSE(user_verified);
    EXPECT_TRUE(recorded_requests().empty());
}

}  // namespace
