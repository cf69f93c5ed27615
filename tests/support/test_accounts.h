// Accounts that tests put into the local server's catalog beside the demo
// account (whose address and password dev_server.h gives).
#pragma once

constexpr char TESTER_EMAIL[] = "tester@norvalinth.example";
constexpr char TESTER_PASSWORD[] = "Tester+1";
// A backslash, a quote and a space, which the login body must encode.
constexpr char ENCODED_PASSWORD[] = "a\\b\" c";
// An account whose products include one with a folder name too long to look for.
constexpr char LONG_NAME_EMAIL[] = "long@norvalinth.example";
constexpr char NO_PRODUCTS_EMAIL[] = "none@norvalinth.example";
// An account whose product words name folders of the layout or Windows devices.
constexpr char HOSTILE_NAMES_EMAIL[] = "hostile@norvalinth.example";
