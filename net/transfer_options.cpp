#include "transfer_options.h"

namespace {

constexpr long CONNECT_TIMEOUT_SECONDS = 30;
constexpr long VERIFY_HOST_NAME = 2;
constexpr long LOW_SPEED_BYTES_PER_SECOND = 1;

// Empty means the system's trust store; test and demo builds name their CA.
const char CA_FILE[] = SERVER_CA_FILE;

}  // namespace

long transfer_stall_seconds = 30;

// A reply is a few dozen bytes: at 100 bytes a second it has long arrived,
// while a server that sends a few bytes every so often stays far below.
RequestLimits request_limits = {15, 100, 10};

void set_server_transfer_options(CURL* handle, const std::string& address) {
    curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
    curl_easy_setopt(handle, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(handle, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NO_REVOKE));
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, VERIFY_HOST_NAME);
    if (CA_FILE[0] != '\0') curl_easy_setopt(handle, CURLOPT_CAINFO, CA_FILE);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, CONNECT_TIMEOUT_SECONDS);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, LOW_SPEED_BYTES_PER_SECOND);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, transfer_stall_seconds);
}

void set_request_limits(CURL* handle) {
    // Counts from the start, so the connection and the TLS handshake are
    // inside it: the speed limit only watches a transfer under way.
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, request_limits.total_seconds);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, request_limits.low_speed_bytes_per_second);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, request_limits.low_speed_seconds);
}
