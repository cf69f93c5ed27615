// The start-up request for the latest version against the local server on
// the build's port, and the frame that follows from its reply.
#include <gtest/gtest.h>

#include "app_state.h"
#include "dev_server.h"
#include "dev_server_fixture.h"
#include "frame.h"
#include "program_release.h"
#include "screen_harness.h"
#include "startup.h"

namespace {

const std::string CURRENT_VERSION = APP_VERSION;

void forget_earlier_reply(bool stale_turned_away = true) {
    main_values.latest_version_reply = "stale";
    main_values.latest_version_turned_away = stale_turned_away;
    main_values.server_ok = true;
    latest_version.clear();
}

// Asks once; no version comes of it, and the frame shows the SSL message,
// or for a server that turned the check away the maintenance message, at
// the offer's short height. Gives what the request wrote to stderr.
std::string expect_no_version(bool turned_away) {
    forget_earlier_reply(!turned_away);
    testing::internal::CaptureStderr();
    check_latest_version();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(main_values.latest_version_reply, "");
    EXPECT_EQ(main_values.latest_version_turned_away, turned_away);
    EXPECT_FALSE(main_values.server_ok);
    EXPECT_EQ(latest_version, "");

    ScreenHarness screen(1.0f);
    screen.run_frames();
    EXPECT_TRUE(screen.shows_text(turned_away ? UPDATES_IN_PROGRESS_MESSAGE : SSL_FAILED_MESSAGE));
    EXPECT_EQ(screen.window_size().height, 388);
    return errors;
}

TEST(LatestVersionWithoutServer, NoNetworkShowsTheSslMessageAtShortHeight) {
    EXPECT_NE(expect_no_version(false).find("CURL error: "), std::string::npos);
}

class LatestVersionTest : public DevServerTest {};

TEST_F(LatestVersionTest, CurrentVersionFlaggedAvailableGivesTheNormalScreens) {
    forget_earlier_reply();
    check_latest_version();
    EXPECT_EQ(main_values.latest_version_reply, CURRENT_VERSION + ",1\n");
    EXPECT_TRUE(main_values.server_ok);
    EXPECT_EQ(latest_version, CURRENT_VERSION);

    ScreenHarness screen(1.0f);
    screen.run_frames();
    EXPECT_FALSE(screen.shows_text(SSL_FAILED_MESSAGE));
    EXPECT_EQ(screen.window_size().height, 886);
}

TEST_F(LatestVersionTest, ReplyDecidesVersionAndFlag) {
    struct Case {
        std::string reply;
        std::string version;
        bool server_ok;
    };
    const Case CASES[] = {
        {"1.5.0,1\n", "1.5.0", true},
        {CURRENT_VERSION + ",0\n", CURRENT_VERSION, false},
        {CURRENT_VERSION + ",1", CURRENT_VERSION, false},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.reply);
        set_script_reply("get_vornel_latest_version_4.sh", c.reply);
        forget_earlier_reply();
        check_latest_version();
        EXPECT_EQ(main_values.latest_version_reply, c.reply);
        EXPECT_EQ(latest_version, c.version);
        EXPECT_EQ(main_values.server_ok, c.server_ok);
    }
}

// An error page or a redirect gives no version, whatever its body says: the
// server is there but turns the check away, as during maintenance.
TEST_F(LatestVersionTest, ErrorPageOrRedirectReadsAsUpdatesInProgress) {
    const std::pair<DevFault, int> faults[] = {{DevFault::ErrorStatus, 503}, {DevFault::Redirect, 0}};
    for (const auto& [fault, status] : faults) {
        SCOPED_TRACE(static_cast<int>(fault));
        set_script_reply("get_vornel_latest_version_4.sh", "1.5.0,1\n");
        set_dev_fault("/cgi-bin/get_vornel_latest_version_4.sh", fault, status);
        expect_no_version(true);
    }
}

}  // namespace
