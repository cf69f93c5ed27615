// What every transfer to the maker's server shares: a verified TLS peer and
// host name, and an abort when the server stops sending, but no total time
// limit, since large packages are legitimate.
#pragma once

#include <string>

#include <curl/curl.h>

// The only status whose body is the answer asked for.
constexpr long HTTP_OK = 200;

// Seconds without a single byte after which a transfer is abandoned. Set it
// before a transfer starts; tests lower it so that stalls end quickly.
extern long transfer_stall_seconds;

// Sets the address and the security and stall options on a fresh handle.
void set_server_transfer_options(CURL* handle, const std::string& address);
