// The four requests that the window waits for, each against a server that
// stalls, dribbles, answers with an error page or redirects: through real
// frames, the request ends within its limit and the screen shows what the
// program shows for no reply.
#include <chrono>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "app_state.h"
#include "choosers.h"
#include "dev_server.h"
#include "frame.h"
#include "screen_fixture.h"
#include "sign_in.h"
#include "startup.h"

namespace {

// The whole-request limit, shortened; the lowest speed keeps its own ten
// seconds, so the whole-request limit is what ends a stall or a dribble here.
constexpr long TOTAL_LIMIT_SECONDS = 2;
// Time a request may run past its limit: the end of the TLS handshake, the
// clean-up and the frames around it on a busy machine.
constexpr auto LIMIT_SLACK = std::chrono::milliseconds(1500);

struct Fault {
    const char* name;
    DevFault fault;
    int status;
    // What the request writes to the standard error stream.
    std::string errors;
    // No reply came back at all.
    bool nothing_came_back;
};

const Fault FAULTS[] = {
    {"stall", DevFault::Stall, 0, "CURL error: 28\n", true},
    {"dribble", DevFault::Dribble, 0, "CURL error: 28\n", true},
    {"error page", DevFault::ErrorStatus, 503, "HTTP status: 503\n", false},
    {"redirect", DevFault::Redirect, 0, "HTTP status: 302\n", false},
};

class ServerFaultsTest : public ScreenTest {
protected:
    // Runs the steps before the faulty request, then the frames that make
    // it, and checks what they show, for each fault of the script.
    void run_table(const std::string& script, const std::function<void()>& before,
                   const std::function<void()>& request, const std::function<void(const Fault&)>& check) {
        ScopedRequestLimits limits({TOTAL_LIMIT_SECONDS, request_limits.low_speed_bytes_per_second,
                                    request_limits.low_speed_seconds});
        for (const Fault& fault : FAULTS) {
            SCOPED_TRACE(fault.name);
            reset_dev_server();
            screen_.reset();
            screen_ = std::make_unique<ScreenHarness>(1.0f);
            reset_screen_state();
            screen_->run_frames();
            before();
            set_dev_fault("/cgi-bin/" + script, fault.fault, fault.status);
            testing::internal::CaptureStderr();
            const auto start = std::chrono::steady_clock::now();
            request();
            const auto elapsed = std::chrono::steady_clock::now() - start;
            EXPECT_EQ(testing::internal::GetCapturedStderr(), fault.errors);
            EXPECT_LT(elapsed, std::chrono::seconds(TOTAL_LIMIT_SECONDS) + LIMIT_SLACK);
            EXPECT_EQ(requests_to(script), 1);
            check(fault);
        }
    }
};

TEST_F(ServerFaultsTest, SignIn) {
    run_table(
        "check_user.sh", [] {}, [this] { sign_in_demo(); },
        [this](const Fault&) {
            EXPECT_FALSE(user_verified);
            EXPECT_TRUE(screen_->shows_text(SIGN_IN_FAILED_TEXT));
            EXPECT_EQ(screen_->find(ItemKind::Combo, PRODUCT_COMBO_LABEL), nullptr);
        });
}

TEST_F(ServerFaultsTest, ProductList) {
    run_table(
        "get_user_products.sh", [] {}, [this] { sign_in_demo(); },
        [this](const Fault&) {
            EXPECT_TRUE(screen_->shows_text(USER_VERIFIED_TEXT));
            EXPECT_TRUE(products.empty());
            EXPECT_TRUE(screen_->shows_text(NO_PRODUCT_TEXT));
            EXPECT_EQ(screen_->find(ItemKind::Combo, PRODUCT_COMBO_LABEL), nullptr);
        });
}

TEST_F(ServerFaultsTest, VersionList) {
    const std::string product = demo_catalog().accounts[0].products[0];
    run_table(
        "get_product_versions_5.sh", [this] { sign_in_demo(); }, [&] { choose_product(product); },
        [&](const Fault&) {
            ASSERT_NE(selected_product, nullptr);
            EXPECT_EQ(*selected_product, product);
            EXPECT_TRUE(versions.empty());
            EXPECT_EQ(selected_version, nullptr);
            // No version chooser: neither its line nor its combo.
            EXPECT_FALSE(screen_->shows_text(CHOOSE_VERSION_TEXT));
            EXPECT_EQ(screen_->find(ItemKind::Combo, VERSION_COMBO_LABEL), nullptr);
        });
}

// A server that is there but turns the check away reads as one under
// maintenance; only when nothing came back is the connection to blame. The
// redirect carries a newer version that must not be offered.
TEST_F(ServerFaultsTest, LatestVersionAtStartUp) {
    run_table(
        "get_vornel_latest_version_4.sh",
        [] {
            latest_version.clear();
            set_script_reply("get_vornel_latest_version_4.sh", "1.5.0,1\n");
        },
        [this] {
            check_latest_version();
            screen_->run_frames();
        },
        [this](const Fault& fault) {
            EXPECT_FALSE(main_values.server_ok);
            EXPECT_EQ(latest_version, "");
            EXPECT_EQ(screen_->texts(), std::vector<std::string>{fault.nothing_came_back
                                                                     ? SSL_FAILED_MESSAGE
                                                                     : UPDATES_IN_PROGRESS_MESSAGE});
        });
}

}  // namespace
