// What every transfer to the maker's server shares: a verified TLS peer and
// host name, and an abort when the server stops sending. Packages can be
// large, so a transfer has no total time limit; only the short requests
// that the window waits for have one.
#pragma once

#include <string>

#include <curl/curl.h>

// The only status whose body is the answer asked for.
constexpr long HTTP_OK = 200;

// Seconds without a single byte after which a transfer is abandoned. Read
// when a transfer starts: a lower value set before then ends a stall sooner.
extern long transfer_stall_seconds;

// Sets the address and the security and stall options on a fresh handle.
void set_server_transfer_options(CURL* handle, const std::string& address);

// Bounds of a short request that the window waits for, so that a server
// that stalls or dribbles never holds it for long: the whole request,
// connection included, and a lowest speed that it may keep for a while.
// Read when a request starts.
struct RequestLimits {
    long total_seconds;
    long low_speed_bytes_per_second;
    long low_speed_seconds;
};
extern RequestLimits request_limits;

// Puts the request limits in place of the stall limit on a handle that has
// the server transfer options.
void set_request_limits(CURL* handle);
