#include "dev_server_fixture.h"

#include "dev_server.h"
#include "layout.h"
#include "transfer_options.h"

namespace {

// Loopback transfers never pause for a second unless the server stalls.
constexpr long TEST_STALL_SECONDS = 1;

bool start(const std::string& stem) {
    return start_dev_server(DEV_SERVER_PORT, certificate_file(stem + ".pem"), certificate_file(stem + ".key"));
}

}  // namespace

std::string certificate_file(const std::string& name) {
    return std::string(DEV_SERVER_CERTS_DIR) + "/" + name;
}

void DevServerTest::SetUp() {
    home_env_ = std::make_unique<ScopedEnv>("HOME", home_.path().string());
    saved_stall_seconds_ = transfer_stall_seconds;
    transfer_stall_seconds = TEST_STALL_SECONDS;
    reset_dev_server();
    ASSERT_TRUE(start("server")) << "port " << DEV_SERVER_PORT;
}

void DevServerTest::TearDown() {
    stop_dev_server();
    transfer_stall_seconds = saved_stall_seconds_;
}

void DevServerTest::restart_with_certificate(const std::string& stem) {
    stop_dev_server();
    ASSERT_TRUE(start(stem));
}

std::filesystem::path DevServerTest::downloads() const {
    return downloads_folder();
}
