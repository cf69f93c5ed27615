// The harness against a small screen of its own: the sign-in button's place
// in the frame draws a few widgets here, so that clicking, choosing and
// typing go through the real frame body.
#include <gtest/gtest.h>
#include <imgui.h>

#include "screen_harness.h"
#include "sign_in.h"
#include "startup.h"

namespace {

// "Amp" appears twice, so the selectables below need PushID(i) to get IDs of their own. The combo
// test picks "Drive", which is index 1.
const char* const ENTRIES[] = {"Amp", "Drive", "Amp"};

// Shared by the drawing function and the tests. SetUp resets it, so each test starts with no
// clicks, nothing chosen (-1) and an empty field.
struct TestScreen {
    int clicks = 0;
    int chosen = -1;
    char field[32] = {};
} test_screen;

void draw_test_screen() {
    // A width of -1 stretches the button across the window. The counter lets a test check that one
    // press and release count once.
    if (ImGui::Button("LOG IN", ImVec2(-1.0f, 0.0f))) ++test_screen.clicks;
    // Everything from "##" on is left out of the visible label, so has_button finds this button as
    // "C:\Audio\".
    ImGui::Button("C:\\Audio\\###destination", ImVec2(-1.0f, 0.0f));
    // An empty label with the text as its value. It is recorded as a LabelText, so shows_text
    // finds it and has_button does not.
    ImGui::LabelText("", "Destination folder:");
    // With nothing chosen the preview is an empty string, so index -1 is never looked up.
    const char* preview = test_screen.chosen < 0 ? "" : ENTRIES[test_screen.chosen];
    if (ImGui::BeginCombo("##products", preview)) {
        for (int i = 0; i < 3; ++i) {
            ImGui::PushID(i);
            if (ImGui::Selectable(ENTRIES[i], test_screen.chosen == i)) test_screen.chosen = i;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    // The font current at the widget call is what the recorder keeps. This lets the test tell the
    // password field apart from buttons drawn in main_font.
    ImGui::PushFont(main_values.password_font);
    ImGui::InputText("##password", test_screen.field, sizeof(test_screen.field));
    ImGui::PopFont();
    ImGui::ProgressBar(0.25f, ImVec2(-1.0f, 0.0f), "Downloading");
}

// Installed by SetUp as the frame's step hook. The credentials step is skipped, the login button
// step draws the test screen instead, and every other step runs unchanged.
void draw_test_screen_for_sign_in(FrameStep step) {
    // The real fields would stand above the test screen's own.
    if (step == draw_credentials) return;
    if (step == draw_login_button) {
        draw_test_screen();
        return;
    }
    step();
}

class HarnessTest : public testing::TestWithParam<float> {
protected:
    // The screen is reset and the normal start-up results are set before the hook is installed,
    // and all three happen before any ScreenHarness runs a frame.
    void SetUp() override {
        test_screen = TestScreen{};
        show_normal_screens();
        frame_step_stand_in = draw_test_screen_for_sign_in;
    }

    // Cleared so that later suites draw the real steps.
    void TearDown() override { frame_step_stand_in = nullptr; }
};

TEST_P(HarnessTest, RecordsWhatTheFrameShows) {
    ScreenHarness screen(GetParam());
    screen.run_frames();
    EXPECT_TRUE(screen.has_button("LOG IN"));
    EXPECT_TRUE(screen.has_button("C:\\Audio\\"));
    EXPECT_FALSE(screen.has_button("Destination folder:"));
    EXPECT_TRUE(screen.shows_text("Destination folder:"));
    const ScreenItem* password = screen.find(ItemKind::InputText, "##password");
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(password->font, main_values.password_font);
    EXPECT_EQ(screen.item(ItemKind::Button, "LOG IN").font, main_values.main_font);
    const ScreenItem* progress = screen.find(ItemKind::ProgressBar, "");
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->text, "Downloading");
    EXPECT_FLOAT_EQ(progress->fraction, 0.25f);
}

TEST_P(HarnessTest, ClickPressesInOneFrameAndReleasesInTheNext) {
    ScreenHarness screen(GetParam());
    screen.run_frames();
    screen.click("LOG IN");
    EXPECT_EQ(test_screen.clicks, 1);
    EXPECT_TRUE(screen.item(ItemKind::Button, "LOG IN").result);
    // The mouse stays over the button but is up, so further frames must not count another click.
    screen.run_frames(2);
    EXPECT_EQ(test_screen.clicks, 1);
}

TEST_P(HarnessTest, ChoosesAComboEntryByLabel) {
    ScreenHarness screen(GetParam());
    screen.run_frames();
    screen.choose_in_combo("##products", "Drive");
    EXPECT_EQ(test_screen.chosen, 1);
    // The release closed the list, and the next frame draws the combo with "Drive" as its preview.
    screen.run_frames();
    EXPECT_EQ(screen.item(ItemKind::Combo, "##products").text, "Drive");
    EXPECT_EQ(screen.find(ItemKind::Selectable, "Drive"), nullptr) << "the list closes after the choice";
}

TEST_P(HarnessTest, TypesIntoAField) {
    ScreenHarness screen(GetParam());
    screen.run_frames();
    screen.type_into("##password", "se+cret");
    EXPECT_STREQ(test_screen.field, "se+cret");
    EXPECT_EQ(screen.item(ItemKind::InputText, "##password").text, "se+cret");
}

// Each test runs at both scales, so the positions it clicks come from both layouts.
INSTANTIATE_TEST_SUITE_P(ContentScales, HarnessTest, testing::Values(1.0f, 2.0f));

}  // namespace
