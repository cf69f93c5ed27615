// The four scripts as the maker's server answers them. Bodies are read the
// way that server reads them: each field's text runs from its opening quote
// to the next quote.
#include "dev_server_parts.h"

namespace {

const char AUTHENTICATION_SUCCEEDED[] = "Authentication succeeded";
const char AUTHENTICATION_FAILED[] = "Authentication failed";

// Finds the first occurrence of "name": " and returns the text up to the next double quote, with
// no unescaping. A missing key or an unclosed value gives an empty string.
std::string body_field(const std::string& body, const std::string& name) {
    const std::string key = "\"" + name + "\": \"";
    size_t start = body.find(key);
    if (start == std::string::npos) return "";
    start += key.size();
    size_t end = body.find('"', start);
    return end == std::string::npos ? "" : body.substr(start, end - start);
}

// Gives the value of one hex digit in either case, or -1 so the caller can reject a malformed
// escape.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string percent_decode(const std::string& text) {
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        // A % followed by two hex digits becomes one byte, so "%2B" turns into '+'. Any other % is
        // kept as is, so "%zz" or a trailing "%4" pass through unchanged.
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            decoded += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

// The client doubles each backslash before it percent-encodes the password.
std::string received_password(const std::string& body) {
    std::string password = percent_decode(body_field(body, "password"));
    std::string plain;
    // Collapses each doubled backslash to one: a\\b becomes a\b, and three backslashes in a row
    // become two.
    for (size_t i = 0; i < password.size(); ++i) {
        plain += password[i];
        if (password[i] == '\\' && i + 1 < password.size() && password[i + 1] == '\\') ++i;
    }
    return plain;
}

// E-mail and password must match exactly, case included. Returns the first matching account, or
// null.
const DevAccount* signed_in_account(const DevCatalog& catalog, const std::string& body) {
    const std::string email = body_field(body, "email");
    const std::string password = received_password(body);
    for (const DevAccount& account : catalog.accounts) {
        if (account.email == email && account.password == password) return &account;
    }
    return nullptr;
}

// Joins with commas, with no spaces and no trailing newline; an empty list gives an empty string.
std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ",") + item;
    return text;
}

bool owns(const DevAccount& account, const std::string& product) {
    for (const std::string& name : account.products) {
        if (name == product) return true;
    }
    return false;
}

// The account is named by its e-mail alone here, as the real script does.
std::string versions_reply(const DevCatalog& catalog, const std::string& body) {
    // For the second demo product the reply is "2.1.0,NULL,NULL,1.5.2,NULL,1.1\n", but only when
    // an account with that e-mail owns the product; otherwise it is a lone newline.
    const std::string email = body_field(body, "email");
    const std::string product = body_field(body, "product");
    for (const DevAccount& account : catalog.accounts) {
        if (account.email != email || !owns(account, product)) continue;
        for (const DevProduct& entry : catalog.products) {
            if (entry.name == product) return joined(entry.versions) + "\n";
        }
    }
    return "\n";
}

}  // namespace

std::optional<std::string> script_reply(const DevCatalog& catalog, const std::string& script,
                                        const std::string& body) {
    // An unknown script name falls through to nullopt, which the server answers with a 404.
    if (script == "check_user.sh") {
        return signed_in_account(catalog, body) ? AUTHENTICATION_SUCCEEDED : AUTHENTICATION_FAILED;
    }
    if (script == "get_user_products.sh") {
        const DevAccount* account = signed_in_account(catalog, body);
        // The product list has no trailing newline, unlike the other replies. A failed sign-in
        // gives an empty body rather than an error.
        return account ? joined(account->products) : std::string();
    }
    if (script == "get_product_versions_5.sh") return versions_reply(catalog, body);
    // Always the catalog's latest version followed by ",1\n", whatever the body.
    if (script == "get_vornel_latest_version_4.sh") return catalog.latest_version + ",1\n";
    return std::nullopt;
}
