/*
 * Checks which panels a frame runs, which texts it shows and what window sizes it asks for. The
 * results follow from the latest-version reply, the busy flag, the status text and the content
 * scale. SetUp routes each frame step through run_and_record, so panel_calls() holds the step
 * names in the order the frame ran them, and TearDown removes that hook. start_with_reply puts the
 * globals in the state that start-up leaves after parsing a reply. A ScreenHarness then runs the
 * frames and reads back items, texts and sizes.
 */
#include <gtest/gtest.h>

#include "app_state.h"
#include "frame.h"
#include "panel_calls.h"
#include "program_release.h"
#include "screen_harness.h"
#include "server_requests.h"
#include "startup.h"

namespace {

// The signed-in screens in the order one frame draws them. write_config_file ends every list, even
// when no screen is drawn.
const std::vector<std::string> NORMAL_SCREENS = {
    "draw_credentials",     "draw_login_button",    "draw_uninstall_all_button", "draw_destination_row",
    "draw_product_chooser", "draw_version_chooser", "draw_install_panel",        "draw_uninstall_button",
    "write_config_file"};
const std::vector<std::string> UPDATE_PANEL = {"draw_update_panel", "write_config_file"};
const std::vector<std::string> NO_SCREEN = {"write_config_file"};
const char UPDATE_OFFER[] = "A newer version of Vornel has been detected...";

// Opaque red. Finding it in the draw data is how a test tells that the status bar was drawn.
const ImU32 BAR_RED = IM_COL32(255, 0, 0, 255);

// The texts of the signed-out sign-in screen: the password field's label and
// the empty result line.
std::vector<std::string> after_sign_in(const std::vector<std::string>& texts) {
    // Every normal-screen text list starts with the password label and the empty result line.
    std::vector<std::string> all = {"Password *", ""};
    all.insert(all.end(), texts.begin(), texts.end());
    return all;
}

const std::string CURRENT_VERSION = APP_VERSION;

// The state that start-up leaves after the latest-version reply.
void start_with_reply(const std::string& reply) {
    main_values.latest_version_reply = reply;
    // server_ok and latest_version are reset before parsing, so a reply that sets nothing cannot
    // inherit the last case's values.
    main_values.server_ok = false;
    latest_version.clear();
    parse_latest_version_reply(reply, latest_version, main_values.server_ok);
}

class FrameTest : public testing::Test {
protected:
    void SetUp() override {
        busy = false;
        operation_status.clear();
        panel_calls().clear();
        frame_step_stand_in = run_and_record;
    }

    void TearDown() override { frame_step_stand_in = nullptr; }
};

struct ServerCase {
    const char* name;
    std::string reply;
    // Panels run in a frame, the configuration write last.
    std::vector<std::string> panels;
    // Text lines below the banner: the message, then the status line.
    std::vector<std::string> texts;
    // Picks the full or the short window height from the ScaleCase.
    bool full_height;
};

// Only the current version with the flag "1" and a newline gives the normal screens. A flag
// without its newline counts as off, like ",0". Versions are compared as text, so the same digits
// with ".0" added still get the update offer. A non-numeric version reads as a failed connection,
// and an empty reply as an SSL failure.
const ServerCase SERVER_CASES[] = {
    {"empty reply", "", NO_SCREEN, {SSL_FAILED_MESSAGE}, false},
    {"service flag off", CURRENT_VERSION + ",0\n", NO_SCREEN, {UPDATES_IN_PROGRESS_MESSAGE, ""}, true},
    {"flag without its last character", CURRENT_VERSION + ",1", NO_SCREEN, {UPDATES_IN_PROGRESS_MESSAGE, ""}, true},
    {"version not numeric", "v" + CURRENT_VERSION + ",1\n", NO_SCREEN, {CANNOT_CONNECT_MESSAGE}, false},
    {"version starting with a letter", "1a.4,1\n", NO_SCREEN, {CANNOT_CONNECT_MESSAGE}, false},
    {"same version", CURRENT_VERSION + ",1\n", NORMAL_SCREENS, after_sign_in({""}), true},
    {"newer version", "1.5.0,1\n", UPDATE_PANEL, {UPDATE_OFFER}, false},
    {"older version", "1.3.9,1\n", UPDATE_PANEL, {UPDATE_OFFER}, false},
    {"same digits, other text", CURRENT_VERSION + ".0,1\n", UPDATE_PANEL, {UPDATE_OFFER}, false},
};

struct ScaleCase {
    float content_scale;
    OsWindowSize full;
    OsWindowSize short_size;
};

// At scale 2 the window is 981 by 1360, not twice the scale-1 size of 694 by 886.
const ScaleCase SCALE_CASES[] = {
    {1.0f, {694, 886}, {694, 388}},
    {2.0f, {981, 1360}, {981, 560}},
};

TEST_F(FrameTest, ServerStateDecidesScreenAndHeight) {
    for (const ScaleCase& scale : SCALE_CASES) {
        for (const ServerCase& server : SERVER_CASES) {
            SCOPED_TRACE(std::string(server.name) + " at content scale " + std::to_string(scale.content_scale));
            ScreenHarness screen(scale.content_scale);
            start_with_reply(server.reply);
            // The call record is cleared after start-up, so only the frame's own steps are
            // compared.
            panel_calls().clear();
            screen.run_frames();
            EXPECT_EQ(panel_calls(), server.panels);
            EXPECT_EQ(screen.texts(), server.texts);
            const OsWindowSize expected = server.full_height ? scale.full : scale.short_size;
            EXPECT_EQ(screen.window_size().width, expected.width);
            EXPECT_EQ(screen.window_size().height, expected.height);
        }
    }
}

TEST_F(FrameTest, GuiWindowHeightsWithTheDefaultStyle) {
    ScreenHarness screen(1.0f);
    start_with_reply(CURRENT_VERSION + ",1\n");
    screen.run_frames();
    // The GUI window is 6 pixels smaller each way than the operating system's window: 688 by 880
    // against 694 by 886, and 382 against 388.
    EXPECT_EQ(screen.gui_window_size().x, 688.0f);
    EXPECT_EQ(screen.gui_window_size().y, 880.0f);

    start_with_reply("1.5.0,1\n");
    screen.run_frames();
    EXPECT_EQ(screen.gui_window_size().y, 382.0f);
}

TEST_F(FrameTest, BannerSitsCentredUnderTheTitle) {
    for (const ScaleCase& scale : SCALE_CASES) {
        SCOPED_TRACE("content scale " + std::to_string(scale.content_scale));
        ScreenHarness screen(scale.content_scale);
        start_with_reply(CURRENT_VERSION + ",1\n");
        screen.run_frames();
        ASSERT_FALSE(screen.items().empty());
        const ScreenItem& banner = screen.items().front();
        ASSERT_EQ(banner.kind, ItemKind::Image);
        EXPECT_NEAR(banner.max.x - banner.min.x, 674.0f * ui_scale_x, 0.01f);
        EXPECT_NEAR(banner.max.y - banner.min.y, 290.0f * ui_scale_y, 0.01f);
        const float gui_left = screen.gui_window_pos().x;
        const float gui_width = screen.gui_window_size().x;
        // The left offset is half the spare width, truncated to an integer. At scale 1, a GUI
        // width of 688 gives (688 - 674) * 0.5 = 7.
        EXPECT_EQ(banner.min.x - gui_left, static_cast<int>((gui_width - 674.0f * ui_scale_x) * 0.5f));
    }
}

TEST_F(FrameTest, FirstFrameAlreadyDrawsTheWindowWithItsBanner) {
    ScreenHarness screen(1.0f);
    start_with_reply(CURRENT_VERSION + ",1\n");
    // 7 stands as a texture id and is cast to ImTextureID for the check. It is reset afterwards so
    // that later tests draw no banner texture.
    main_values.banner_texture = 7;
    screen.run_frames();
    EXPECT_TRUE(screen.draws_texture(reinterpret_cast<ImTextureID>(7)));
    main_values.banner_texture = 0;
}

TEST_F(FrameTest, WorkerRunningGivesShortHeightWithoutStatusLine) {
    ScreenHarness screen(1.0f);
    start_with_reply(CURRENT_VERSION + ",1\n");
    busy = true;
    operation_status = "Installation of Amp 1.0 failed";
    screen.run_frames();
    EXPECT_EQ(panel_calls(), NORMAL_SCREENS);
    // While a worker runs, the status line and its red bar are left out even though a status text
    // is set, and the window takes the short height.
    EXPECT_TRUE(screen.texts().empty());
    EXPECT_EQ(screen.window_size().height, 388);
    EXPECT_FALSE(screen.draws_colour(BAR_RED));
}

TEST_F(FrameTest, EmptyStatusDrawsNoBar) {
    ScreenHarness screen(1.0f);
    start_with_reply(CURRENT_VERSION + ",1\n");
    screen.run_frames();
    EXPECT_EQ(screen.texts(), after_sign_in({""}));
    EXPECT_FALSE(screen.draws_colour(BAR_RED));
}

TEST_F(FrameTest, StatusTextIsShownUnchangedOverARedBar) {
    const char* const STATUS_TEXTS[] = {"Installation of Amp 1.0 failed", "Installation of 100% Drive 2.0 failed",
                                        "%s%n%d %%"};
    for (const char* status : STATUS_TEXTS) {
        SCOPED_TRACE(status);
        ScreenHarness screen(1.0f);
        start_with_reply(CURRENT_VERSION + ",1\n");
        operation_status = status;
        screen.run_frames();
        EXPECT_EQ(screen.texts(), after_sign_in({status}));
        EXPECT_TRUE(screen.draws_colour(BAR_RED));
    }
}

TEST_F(FrameTest, LongStatusTextWrapsInsideTheWindowWhereThereIsRoom) {
    ScreenHarness screen(1.0f);
    start_with_reply(CURRENT_VERSION + ",1\n");
    operation_status = "Uninstall of Quenvold Bass Edition failed: filesystem error: cannot remove all: "
                       "Sharing violation [" + std::string(120, 'x') + "]";
    screen.run_frames();
    EXPECT_EQ(screen.texts(), after_sign_in({operation_status}));
    const ScreenItem& status = screen.items().back();
    const float content_right = screen.gui_window_pos().x + screen.gui_window_size().x -
                                ImGui::GetStyle().WindowPadding.x;
    // The wrapped text stays inside the content's right edge, spans at least three lines and ends
    // above the window's bottom.
    EXPECT_LE(status.max.x, content_right);
    EXPECT_GE(status.max.y - status.min.y, 3.0f * ImGui::GetTextLineHeight());
    EXPECT_LT(status.max.y, screen.gui_window_pos().y + screen.gui_window_size().y);
    EXPECT_TRUE(screen.draws_colour(BAR_RED));
}

// The height of the operating system's window that the real frame asks
// for with the normal screens at a content scale.
int full_window_height(float content_scale) {
    // A fresh harness at the given scale, so the height reflects that scale alone.
    ScreenHarness screen(content_scale);
    start_with_reply(CURRENT_VERSION + ",1\n");
    screen.run_frames();
    return screen.window_size().height;
}

ContentScale fitted_scale(float content_scale, int room) {
    // A harness at scale 1 exists during the call and is discarded when the function returns.
    ScreenHarness screen(1.0f);
    return content_scale_to_fit({content_scale, content_scale}, room);
}

TEST_F(FrameTest, ScaleIsLoweredOnlyWhereTheFullWindowIsTallerThanTheRoom) {
    struct Case {
        const char* name;
        float content_scale;
        int room;
        bool lowered;
    };
    // A 1080-pixel work area less a window frame of 40 pixels.
    const Case CASES[] = {
        {"150% on a 1080-pixel work area", 1.5f, 1040, true},
        {"150% with room to spare", 1.5f, 1200, false},
        {"100% on a 1080-pixel work area", 1.0f, 1040, false},
        {"room unknown", 1.5f, 0, false},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        const ContentScale fitted = fitted_scale(c.content_scale, c.room);
        EXPECT_EQ(fitted.x, fitted.y);
        if (!c.lowered) {
            EXPECT_EQ(fitted.x, c.content_scale);
            continue;
        }
        // The real frame at that scale fits; one step of 1% higher it would not.
        EXPECT_LT(fitted.x, c.content_scale);
        EXPECT_LE(full_window_height(fitted.x), c.room);
        // A step is 1% of the starting scale, so 0.015 at 150%.
        EXPECT_GT(full_window_height(fitted.x + 0.01f * c.content_scale), c.room);
    }
}

TEST_F(FrameTest, ScaleIsLoweredNoFurtherThanTextStaysReadable) {
    // No readable scale fits 300 pixels, so the scale stops at LOWEST_FITTED_CONTENT_SCALE, within
    // one step of 0.015 above it.
    const ContentScale fitted = fitted_scale(1.5f, 300);
    EXPECT_GE(fitted.x, LOWEST_FITTED_CONTENT_SCALE);
    EXPECT_LT(fitted.x, LOWEST_FITTED_CONTENT_SCALE + 0.015f);
}

TEST_F(FrameTest, StatusLineFollowsTheMessageWhenTheServiceIsOff) {
    ScreenHarness screen(1.0f);
    start_with_reply(CURRENT_VERSION + ",0\n");
    operation_status = "Uninstall of Amp failed";
    screen.run_frames();
    // With the service off, the maintenance message is still followed by the status text over its
    // red bar.
    EXPECT_EQ(screen.texts(), (std::vector<std::string>{UPDATES_IN_PROGRESS_MESSAGE, "Uninstall of Amp failed"}));
    EXPECT_TRUE(screen.draws_colour(BAR_RED));
}

TEST_F(FrameTest, EveryFrameShowsTheSameScreen) {
    ScreenHarness screen(1.0f);
    start_with_reply("1.5.0,1\n");
    screen.run_frames(3);
    // Three frames of the update offer record 3 × 2 = 6 steps and keep the short height.
    EXPECT_EQ(panel_calls().size(), 3 * UPDATE_PANEL.size());
    EXPECT_EQ(screen.window_size().height, 388);
}

}  // namespace
