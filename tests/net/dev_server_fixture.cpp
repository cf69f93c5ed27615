/*
 * Starts the local HTTPS server before each test under a temporary HOME, using the "server"
 * certificate and key, and stops it afterwards. The two limit guards copy a global limit when they
 * are built, set their own value, and write the saved copy back when they are destroyed, so a
 * test's override ends with its scope.
 */
#include "dev_server_fixture.h"

#include "dev_server.h"
#include "downloads.h"

namespace {

constexpr long SHORT_STALL_SECONDS = 1;

// Takes the certificate as stem.pem and the key as stem.key from the certificate folder; SetUp and
// restart_with_certificate assert on the result.
bool start(const std::string& stem) {
    return start_dev_server(DEV_SERVER_PORT, certificate_file(stem + ".pem"), certificate_file(stem + ".key"));
}

}  // namespace

std::string certificate_file(const std::string& name) {
    return std::string(DEV_SERVER_CERTS_DIR) + "/" + name;
}

ShortStallLimit::ShortStallLimit() : saved_(transfer_stall_seconds) {
    transfer_stall_seconds = SHORT_STALL_SECONDS;
}

ShortStallLimit::~ShortStallLimit() {
    transfer_stall_seconds = saved_;
}

ScopedRequestLimits::ScopedRequestLimits(const RequestLimits& limits) : saved_(request_limits) {
    request_limits = limits;
}

ScopedRequestLimits::~ScopedRequestLimits() {
    request_limits = saved_;
}

void DevServerTest::SetUp() {
    // HOME is pointed at the temporary folder before the server starts, so downloads() resolves
    // inside it for the whole test.
    home_env_ = std::make_unique<ScopedEnv>("HOME", home_.path().string());
    reset_dev_server();
    ASSERT_TRUE(start("server")) << "port " << DEV_SERVER_PORT;
}

void DevServerTest::TearDown() {
    stop_dev_server();
}

void DevServerTest::restart_with_certificate(const std::string& stem) {
    stop_dev_server();
    ASSERT_TRUE(start(stem));
}

std::filesystem::path DevServerTest::downloads() const {
    return downloads_folder();
}
