#include "transfer_options.h"

namespace {

constexpr long CONNECT_TIMEOUT_SECONDS = 30;
constexpr long VERIFY_HOST_NAME = 2;
constexpr long LOW_SPEED_BYTES_PER_SECOND = 1;

// Empty means the system's trust store; test and demo builds name their CA.
const char CA_FILE[] = SERVER_CA_FILE;

}  // namespace

long transfer_stall_seconds = 30;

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
