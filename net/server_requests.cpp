/*
 * Posts short JSON bodies to the server's scripts through libcurl and turns the answers into texts
 * and lists. post_to_script sets up one handle with the shared transfer options, then the request
 * limits and the reply cap, and collects the body through append_to_reply. whole_reply keeps that
 * body only for a complete transfer with status 200, so callers see every failure as the empty
 * reply.
 */
#include "server_requests.h"

#include <cstdio>

#include <curl/curl.h>

#include "string_functions.h"
#include "transfer_options.h"

namespace {

const char AUTHENTICATION_SUCCEEDED[] = "Authentication succeeded";

// The platform that the maker's server publishes for; these fields end a body.
const char PLATFORM_FIELDS[] = "\"system\": \"Win\", \"arch\": \"x86-64\" }";

std::string make_versions_body(const std::string& product, const std::string& email) {
    return "{\"product\": \"" + product + "\", \"email\": \"" + email + "\", \"format\": \"Vst3\", " +
           PLATFORM_FIELDS;
}

// What came back from a script: the status (0 when none came) and the body
// as far as it arrived.
struct ScriptAnswer {
    long status = 0;
    bool complete = false;
    std::string body;
};

ScriptAnswer post_to_script(const std::string& script, const std::string& body) {
    ScriptAnswer answer;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    if (CURL* handle = curl_easy_init()) {
        // The request limits must come second: they overwrite the low-speed options set just
        // before, and the other order would leave the long stall limit in force.
        set_server_transfer_options(handle, CGI_BIN_URL + script);
        set_request_limits(handle);
        // libcurl reads the body through this pointer during the transfer without copying it, so
        // body must live until curl_easy_perform returns.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, append_to_reply);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer.body);
        // A reply announced longer than the limit ends before its body.
        curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(REPLY_LIMIT));
        const CURLcode result = curl_easy_perform(handle);
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &answer.status);
        curl_easy_cleanup(handle);
        answer.complete = result == CURLE_OK;
        if (result != CURLE_OK) std::fprintf(stderr, "CURL error: %d\n", static_cast<int>(result));
        if (answer.status != 0 && answer.status != HTTP_OK) {
            std::fprintf(stderr, "HTTP status: %ld\n", answer.status);
        }
    }
    curl_global_cleanup();
    return answer;
}

// Only a whole answer counts: a cut-off list or an error or redirect page
// must not pass for one.
std::string whole_reply(const ScriptAnswer& answer) {
    return answer.complete && answer.status == HTTP_OK ? answer.body : std::string();
}

}  // namespace

const char CGI_BIN_URL[] = SERVER_BASE_URL "/cgi-bin/";

const size_t REPLY_LIMIT = 1024 * 1024;

size_t append_to_reply(char* data, size_t size, size_t count, void* reply) {
    std::string& text = *static_cast<std::string*>(reply);
    const size_t length = size * count;
    // Taking less than the block ends the transfer there.
    if (length > REPLY_LIMIT - text.size()) return 0;
    text.append(data, length);
    return length;
}

std::string post_json(const std::string& script, const std::string& body) {
    return whole_reply(post_to_script(script, body));
}

std::string make_login_body(const std::string& email, const std::string& password) {
    std::string copy = password;
    // Doubling before encoding turns a\b into a\\b and then into a%5C%5Cb.
    replace_all(copy, "\\", "\\\\");
    return "{\"email\": \"" + email + "\", \"password\": \"" + percent_encode(copy) + "\" }";
}

bool check_user(const std::string& email, const std::string& password) {
    return post_json("check_user.sh", make_login_body(email, password)) == AUTHENTICATION_SUCCEEDED;
}

void get_user_products(const std::string& email, const std::string& password,
                       std::vector<std::string>& products) {
    split_string(post_json("get_user_products.sh", make_login_body(email, password)), ',', products);
}

void get_product_versions(const std::string& product, const std::string& email,
                          std::vector<std::string>& versions) {
    std::string reply = post_json("get_product_versions_5.sh", make_versions_body(product, email));
    // Example: "1.2,NULL,2.0X" becomes three items; since empty items are dropped, a field left
    // empty would shift those after it.
    if (!reply.empty()) reply.pop_back();
    split_string(reply, ',', versions);
}

LatestVersionAnswer get_latest_version() {
    const ScriptAnswer answer = post_to_script("get_vornel_latest_version_4.sh", std::string("{") + PLATFORM_FIELDS);
    // turned_away is false both for status 200 and when no status came, so an empty reply with it
    // false means no answer or an unusable one.
    return {whole_reply(answer), answer.status != 0 && answer.status != HTTP_OK};
}

void parse_latest_version_reply(const std::string& reply, std::string& version, bool& flag) {
    if (reply.empty()) return;
    version = text_field(reply, ',', 0);
    std::string flag_field = text_field(reply, ',', 1);
    // Example: "2.4,1x" gives version "2.4" and "1x" cut to "1", so flag is true; a bare "1" is
    // cut to empty and gives false.
    if (!flag_field.empty()) flag_field.pop_back();
    flag = flag_field == "1";
}
