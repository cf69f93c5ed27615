// The requests to the maker's server: HTTPS POSTs of short JSON texts to its
// scripts, made synchronously on the GUI thread, and the rules that turn
// the replies into values and lists. No function reports an error: a failed
// request shows only as the reply it leaves, and "CURL error: <code>" on
// the standard error stream.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The server's base address followed by "/cgi-bin/".
extern const char CGI_BIN_URL[];

// Replies are short texts; a longer one is a failed request, ended while
// it is read.
extern const size_t REPLY_LIMIT;

// Posts body to the script and returns the body of the server's answer when
// the transfer completed with status 200; otherwise (a failed or cut-off
// transfer, one ended by request_limits, an error page, a redirect, a reply
// over REPLY_LIMIT) the empty text, with "CURL error: <code>" and, for a
// status other than 200, "HTTP status: <status>" on the standard error
// stream.
std::string post_json(const std::string& script, const std::string& body);

// Write callback of post_json: appends the block to the std::string at
// reply; takes nothing (ending the transfer) when the reply would pass
// REPLY_LIMIT.
size_t append_to_reply(char* data, size_t size, size_t count, void* reply);

// The e-mail goes in unchanged, as the server expects it; the password with
// its backslashes doubled, then percent-encoded, so it cannot end its field.
std::string make_login_body(const std::string& email, const std::string& password);

// True only for the exact reply "Authentication succeeded".
bool check_user(const std::string& email, const std::string& password);

// Fills products with the account's product names.
void get_user_products(const std::string& email, const std::string& password,
                       std::vector<std::string>& products);

// Fills versions with the fields of the product's version entries, flat:
// plug-in version, Models version, PwrCabs version, each "NULL" for none.
// The reply's last character belongs to no field and is dropped.
void get_product_versions(const std::string& product, const std::string& email,
                          std::vector<std::string>& versions);

struct LatestVersionAnswer {
    // The unparsed reply "<version>,<flag field>", taken from a whole answer
    // with status 200 only; otherwise empty.
    std::string reply;
    // The server answered with another status (an error page during
    // maintenance, a redirect): it is there, but does not serve the check.
    bool turned_away = false;
};

LatestVersionAnswer get_latest_version();

// Sets version to field 0 and flag to whether field 1 is "1" plus exactly
// one more character. An empty reply changes neither.
void parse_latest_version_reply(const std::string& reply, std::string& version, bool& flag);
