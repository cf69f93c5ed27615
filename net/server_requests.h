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

// Posts body to the script and returns whatever body the server sent back,
// whatever its status, also the part that arrived before a failure.
std::string post_json(const std::string& script, const std::string& body);

// Write callback of post_json: appends the block to the std::string at reply.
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

// The unparsed reply "<version>,<flag field>".
std::string get_latest_version();

// Sets version to field 0 and flag to whether field 1 is "1" plus exactly
// one more character. An empty reply changes neither.
void parse_latest_version_reply(const std::string& reply, std::string& version, bool& flag);
