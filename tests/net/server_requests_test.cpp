/*
 * Checks the short POST requests to the server's scripts: the bodies they send, how replies become
 * lists, flags and versions, and which replies count at all. Each case sets script replies and
 * faults on the local server. libcurl failures arrive on standard error as "CURL error: N" lines,
 * which the tests capture and compare exactly. Timing tests shrink the request limits with
 * ScopedRequestLimits. SilentListener takes the port after the server stops, so it can accept
 * connections and never answer.
 */
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dev_server.h"
#include "dev_server_fixture.h"
#include "downloads.h"
#include "layout.h"
#include "program_release.h"
#include "server_requests.h"
#include "test_accounts.h"

using List = std::vector<std::string>;

namespace {

// The body make_login_body builds for the tester, whose password is stored already encoded.
const char TESTER_LOGIN_BODY[] = "{\"email\": \"tester@norvalinth.example\", \"password\": \"a%5C%5Cb%22%20c\" }";

DevCatalog catalog_with_tester() {
    DevCatalog catalog = demo_catalog();
    // The tester owns only Quenvold Bass Edition; the catalog checks the email and the encoded
    // password.
    catalog.accounts.push_back({TESTER_EMAIL, ENCODED_PASSWORD, {"Quenvold Bass Edition"}});
    return catalog;
}

// Time a request may run past its limit: the end of the TLS handshake and
// the clean-up on a busy machine.
constexpr auto LIMIT_SLACK = std::chrono::milliseconds(1500);

// Accepts connections on the server's port and never says a word.
class SilentListener {
public:
    // SO_REUSEADDR lets the bind succeed on the port the stopped server just released. listening_
    // is false if the socket, the bind or the listen failed.
    SilentListener() : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
        const int yes = 1;
        setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(DEV_SERVER_PORT);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // No accept is ever called, so connections wait in the backlog and the client's TLS
        // handshake gets no reply.
        listening_ = socket_ >= 0 && bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                     listen(socket_, 4) == 0;
    }
    ~SilentListener() { close(socket_); }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    bool listening() const { return listening_; }

private:
    int socket_;
    bool listening_ = false;
};

struct RequestCase {
    std::function<void()> call;
    std::string path;
    std::string body;
};

}  // namespace

// The cases show unreserved characters kept, a backslash becoming %5C%5C, and quote, space, plus,
// slash and percent being percent-encoded. The email goes in unchanged, even with a quote or
// backslash.
TEST(LoginBody, EncodesThePasswordAndInsertsTheEmailUnchanged) {
    const struct {
        std::string email;
        std::string password;
        std::string expected;
    } cases[] = {
        {"a@b.example", "", "{\"email\": \"a@b.example\", \"password\": \"\" }"},
        {"a@b.example", "Az09-._~", "{\"email\": \"a@b.example\", \"password\": \"Az09-._~\" }"},
        {"a@b.example", "\\", "{\"email\": \"a@b.example\", \"password\": \"%5C%5C\" }"},
        {"a@b.example", "x\"y z+/%", "{\"email\": \"a@b.example\", \"password\": \"x%22y%20z%2B%2F%25\" }"},
        {"a\"\\@b", "p", "{\"email\": \"a\"\\@b\", \"password\": \"p\" }"},
    };
    for (const auto& c : cases) EXPECT_EQ(make_login_body(c.email, c.password), c.expected) << c.password;
}

using ServerRequests = DevServerTest;

// Each call adds exactly one request; the final count of 4 shows none was repeated or sent twice.
TEST_F(ServerRequests, EachRequestPostsItsBodyToItsScript) {
    set_dev_catalog(catalog_with_tester());
    List list;
    const RequestCase cases[] = {
        {[] { EXPECT_TRUE(check_user(TESTER_EMAIL, ENCODED_PASSWORD)); }, "/cgi-bin/check_user.sh",
         TESTER_LOGIN_BODY},
        {[&] { get_user_products(TESTER_EMAIL, ENCODED_PASSWORD, list); }, "/cgi-bin/get_user_products.sh",
         TESTER_LOGIN_BODY},
        {[&] { get_product_versions("Quenvold Bass Edition", TESTER_EMAIL, list); },
         "/cgi-bin/get_product_versions_5.sh",
         "{\"product\": \"Quenvold Bass Edition\", \"email\": \"tester@norvalinth.example\", \"format\": \"Vst3\", "
         "\"system\": \"Win\", \"arch\": \"x86-64\" }"},
        {[] { get_latest_version(); }, "/cgi-bin/get_vornel_latest_version_4.sh",
         "{\"system\": \"Win\", \"arch\": \"x86-64\" }"},
    };
    for (const RequestCase& c : cases) {
        c.call();
        std::vector<RecordedRequest> requests = recorded_requests();
        ASSERT_FALSE(requests.empty());
        const RecordedRequest& request = requests.back();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, c.path);
        EXPECT_EQ(header_value(request, "Content-Type"), "application/x-www-form-urlencoded");
        EXPECT_EQ(request.body, c.body);
    }
    EXPECT_EQ(recorded_requests().size(), 4u);
}

TEST_F(ServerRequests, DemoAccountSignsInAndListsProductsAndVersions) {
    EXPECT_TRUE(check_user(DEMO_EMAIL, DEMO_PASSWORD));
    // The wrong password and the unknown email each fail on their own.
    EXPECT_FALSE(check_user(DEMO_EMAIL, "Vornel Demo1"));
    EXPECT_FALSE(check_user("nobody@norvalinth.example", DEMO_PASSWORD));

    List products;
    get_user_products(DEMO_EMAIL, DEMO_PASSWORD, products);
    EXPECT_EQ(products, (List{"Quenvold Bass Edition", "Taldorvine Amp Suite", "Oskavelund Drive"}));
    // A refused sign-in leaves the list empty, not holding the earlier products.
    get_user_products(DEMO_EMAIL, "wrong", products);
    EXPECT_TRUE(products.empty());

    List versions;
    get_product_versions("Quenvold Bass Edition", DEMO_EMAIL, versions);
    // The versions reply arrives as six comma-separated fields, "NULL" included.
    EXPECT_EQ(versions, (List{"2.0.1", "3.1", "NULL", "1.2.0", "3.0", "1.0"}));

    std::string version = "old";
    bool server_ok = false;
    parse_latest_version_reply(get_latest_version().reply, version, server_ok);
    EXPECT_EQ(version, APP_VERSION);
    EXPECT_TRUE(server_ok);
}

// Only a byte-for-byte match counts: no trimming and no case folding.
TEST_F(ServerRequests, CheckUserAcceptsOnlyTheExactReply) {
    const std::pair<std::string, bool> cases[] = {
        {"Authentication succeeded", true},
        {"Authentication succeeded\n", false},
        {" Authentication succeeded", false},
        {"authentication succeeded", false},
        {"Authentication failed", false},
        {"", false},
    };
    for (const auto& [reply, expected] : cases) {
        set_script_reply("check_user.sh", reply);
        EXPECT_EQ(check_user(DEMO_EMAIL, DEMO_PASSWORD), expected) << '"' << reply << '"';
    }
}

// The list starts as {"stale"} to show that every reply replaces it. User products are split on
// commas with empty fields dropped and no trimming. A versions reply loses its last character
// whatever it is, so "1.1" without a newline ends as "1.".
TEST_F(ServerRequests, ListRepliesBecomeFields) {
    const struct {
        std::string script;
        std::string reply;
        List expected;
    } cases[] = {
        {"get_user_products.sh", "A,B", {"A", "B"}},
        {"get_user_products.sh", "A,,B,", {"A", "B"}},
        {"get_user_products.sh", "", {}},
        {"get_user_products.sh", " Quenvold Bass Edition,Oskavelund\n", {" Quenvold Bass Edition", "Oskavelund\n"}},
        {"get_product_versions_5.sh", "1.2.0,NULL,NULL,1.3.0,2.0,1.1\n", {"1.2.0", "NULL", "NULL", "1.3.0", "2.0", "1.1"}},
        {"get_product_versions_5.sh", "1.2.0,NULL,NULL,1.3.0,2.0,1.1", {"1.2.0", "NULL", "NULL", "1.3.0", "2.0", "1."}},
        {"get_product_versions_5.sh", "1.2.0,NULL\n", {"1.2.0", "NULL"}},
        {"get_product_versions_5.sh", "\n", {}},
        {"get_product_versions_5.sh", "", {}},
    };
    for (const auto& c : cases) {
        set_script_reply(c.script, c.reply);
        List list = {"stale"};
        if (c.script == "get_user_products.sh") {
            get_user_products(DEMO_EMAIL, DEMO_PASSWORD, list);
        } else {
            get_product_versions("Quenvold Bass Edition", DEMO_EMAIL, list);
        }
        EXPECT_EQ(list, c.expected) << c.script << " \"" << c.reply << '"';
    }
}

// The flag is true only when the second field is exactly "1\n", and later fields are ignored. An
// empty reply leaves both the version and the flag untouched. With ",,," the version becomes
// empty.
TEST(LatestVersionReply, VersionAndFlagFollowTheFields) {
    const struct {
        std::string reply;
        std::string version;
        bool flag;
    } cases[] = {
        {"1.4.2,1\n", "1.4.2", true},
        {"1.4.2,1", "1.4.2", false},
        {"1.4.2,0\n", "1.4.2", false},
        {"1.4.2,11\n", "1.4.2", false},
        {"1.4.2,1\n,0", "1.4.2", true},
        {"1.4.2", "1.4.2", false},
        {",,,", "", false},
        {"beta,1\n", "beta", true},
        {"", "kept", true},
    };
    for (const auto& c : cases) {
        std::string version = "kept";
        bool flag = true;
        parse_latest_version_reply(c.reply, version, flag);
        EXPECT_EQ(version, c.version) << '"' << c.reply << '"';
        EXPECT_EQ(flag, c.flag) << '"' << c.reply << '"';
    }
}

TEST_F(ServerRequests, LatestVersionReplyArrivesUnchanged) {
    // The raw reply comes back as sent, carriage return and extra fields included, and a 200 reply
    // is never turned away.
    for (const std::string reply : {"", "1.4.1,0\n", "beta,1\n", "1.4.2,1\r\n,x"}) {
        set_script_reply("get_vornel_latest_version_4.sh", reply);
        const LatestVersionAnswer answer = get_latest_version();
        EXPECT_EQ(answer.reply, reply);
        EXPECT_FALSE(answer.turned_away);
    }
}

// A reply of exactly REPLY_LIMIT bytes counts, and one byte more does not. Any status other than
// 200 yields an empty reply and a single "HTTP status" line.
TEST_F(ServerRequests, OnlyAWholeReplyWithStatus200Counts) {
    const std::string products = "Quenvold Bass Edition,Oskavelund Drive";
    const struct {
        const char* name;
        std::string reply;
        DevFault fault;
        int status;
        bool counts;
        std::string errors;
    } cases[] = {
        {"whole reply", products, DevFault::None, 0, true, ""},
        {"whole reply without a length", products, DevFault::NoLength, 0, true, ""},
        {"reply at the limit", std::string(REPLY_LIMIT, 'x'), DevFault::None, 0, true, ""},
        {"error page", products, DevFault::ErrorStatus, 500, false, "HTTP status: 500\n"},
        {"not found", products, DevFault::ErrorStatus, 404, false, "HTTP status: 404\n"},
        {"redirect with the list as its body", products, DevFault::Redirect, 0, false, "HTTP status: 302\n"},
        {"cut off mid-body", products, DevFault::CutShort, 0, false, "CURL error: 18\n"},
        // Ends before the body: the length is announced.
        {"announced over the limit", std::string(REPLY_LIMIT + 1, 'x'), DevFault::None, 0, false,
         "CURL error: 63\n"},
        // Ends while the body is read: the write is refused.
        {"over the limit without a length", std::string(REPLY_LIMIT + 1, 'x'), DevFault::NoLength, 0, false,
         "CURL error: 23\n"},
        {"reply without end", products, DevFault::Endless, 0, false, "CURL error: 23\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_dev_server();
        set_script_reply("get_user_products.sh", c.reply);
        set_dev_fault("/cgi-bin/get_user_products.sh", c.fault, c.status);
        testing::internal::CaptureStderr();
        const std::string reply = post_json("get_user_products.sh", make_login_body(DEMO_EMAIL, DEMO_PASSWORD));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.errors);
        EXPECT_EQ(reply.size(), c.counts ? c.reply.size() : 0u);
        // EXPECT_TRUE is used instead of EXPECT_EQ so a failure does not print the long strings of
        // 'x'.
        EXPECT_TRUE(reply == (c.counts ? c.reply : ""));
    }
}

TEST_F(ServerRequests, CallersTakeAnAnswerThatDoesNotCountAsNone) {
    // Each fault is set on all four scripts at once, so every caller meets it in the same run.
    const std::pair<DevFault, int> faults[] = {{DevFault::Redirect, 0}, {DevFault::ErrorStatus, 500},
                                               {DevFault::CutShort, 0}};
    for (const auto& [fault, status] : faults) {
        SCOPED_TRACE(static_cast<int>(fault));
        reset_dev_server();
        set_script_reply("check_user.sh", "Authentication succeeded");
        set_script_reply("get_vornel_latest_version_4.sh", "1.5.0,1\n");
        for (const char* script : {"check_user.sh", "get_user_products.sh", "get_product_versions_5.sh",
                                   "get_vornel_latest_version_4.sh"}) {
            set_dev_fault(std::string("/cgi-bin/") + script, fault, status);
        }
        // Captured only to keep the expected error lines out of the output.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(check_user(DEMO_EMAIL, DEMO_PASSWORD));
        List list = {"stale"};
        get_user_products(DEMO_EMAIL, DEMO_PASSWORD, list);
        EXPECT_TRUE(list.empty());
        list = {"stale"};
        get_product_versions("Quenvold Bass Edition", DEMO_EMAIL, list);
        EXPECT_TRUE(list.empty());
        const LatestVersionAnswer latest = get_latest_version();
        EXPECT_EQ(latest.reply, "");
        // The body of a page that turns the check away is no reply either.
        EXPECT_EQ(latest.turned_away, fault != DevFault::CutShort);
        testing::internal::GetCapturedStderr();
    }
}

// Takes some seconds: libcurl judges the speed over a window of seconds that
// also counts the posted body.
TEST_F(ServerRequests, StalledReplyEndsTheRequest) {
    // A whole-request limit of 60 s leaves only the one-second low-speed window to end the stall;
    // 28 is libcurl's timeout code.
    ScopedRequestLimits limits({60, request_limits.low_speed_bytes_per_second, 1});
    set_dev_fault("/cgi-bin/get_vornel_latest_version_4.sh", DevFault::Stall);
    testing::internal::CaptureStderr();
    const LatestVersionAnswer answer = get_latest_version();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "CURL error: 28\n");
    EXPECT_EQ(answer.reply, "");
    EXPECT_FALSE(answer.turned_away);
}

// The program's own lowest speed, kept for a second instead of ten: far
// below the whole-request limit, so only the speed can end the request
// before the dribbled reply is whole.
TEST_F(ServerRequests, DribbleCannotPassTheLowSpeedLimit) {
    // The whole-request limit stays at 60 s, so only the low-speed check can produce the timeout
    // within 8 s.
    ScopedRequestLimits limits({60, request_limits.low_speed_bytes_per_second, 1});
    set_dev_fault("/cgi-bin/check_user.sh", DevFault::Dribble);
    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(check_user(DEMO_EMAIL, DEMO_PASSWORD));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "CURL error: 28\n");
    // "Authentication succeeded" would take 14 s.
    EXPECT_LT(elapsed, std::chrono::seconds(8));
}

// A listener that never answers the TLS handshake: only a limit that counts
// from the start of the request ends it before the connection limit of 30 s.
TEST_F(ServerRequests, WholeRequestLimitIncludesTheConnection) {
    // The server must stop first so the listener can bind its port.
    stop_dev_server();
    SilentListener listener;
    ASSERT_TRUE(listener.listening());
    ScopedRequestLimits limits({2, request_limits.low_speed_bytes_per_second, 1});
    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    const LatestVersionAnswer answer = get_latest_version();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "CURL error: 28\n");
    EXPECT_EQ(answer.reply, "");
    EXPECT_FALSE(answer.turned_away);
    // The bound is the 2 s whole-request limit plus LIMIT_SLACK, well short of the 30 s connection
    // limit.
    EXPECT_LT(elapsed, std::chrono::seconds(2) + LIMIT_SLACK);
}

TEST_F(ServerRequests, NoServerGivesAnEmptyReplyAndTheCode) {
    // With nothing listening, the request fails at connect and the caller sees neither a reply nor
    // a refusal.
    stop_dev_server();
    testing::internal::CaptureStderr();
    const LatestVersionAnswer answer = get_latest_version();
    EXPECT_EQ(answer.reply, "");
    EXPECT_FALSE(answer.turned_away);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "CURL error: 7\n");
}

// Both certificates must fail verification: each POST gives code 60 and an empty reply. The
// download is also refused, and the empty request log shows that no HTTP request got through.
TEST_F(ServerRequests, UntrustedServerIsNeverTalkedTo) {
    for (const char* stem : {"untrusted", "wronghost"}) {
        restart_with_certificate(stem);
        testing::internal::CaptureStderr();
        bool verified = check_user(DEMO_EMAIL, DEMO_PASSWORD);
        std::string reply = post_json("get_user_products.sh", make_login_body(DEMO_EMAIL, DEMO_PASSWORD));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "CURL error: 60\nCURL error: 60\n") << stem;
        EXPECT_FALSE(verified) << stem;
        EXPECT_EQ(reply, "") << stem;

        testing::internal::CaptureStderr();
        // The atomics are local because this fixture, unlike Downloads, has none of its own.
        std::atomic<double> progress{0.0};
        const std::atomic<bool> stop{false};
        bool downloaded = download_file(UPDATE_UPLOAD_URL, update_zip_name(APP_VERSION), progress, stop);
        testing::internal::GetCapturedStderr();
        EXPECT_FALSE(downloaded) << stem;
        EXPECT_TRUE(std::filesystem::is_empty(downloads())) << stem;
        EXPECT_TRUE(recorded_requests().empty()) << stem;
    }
}
