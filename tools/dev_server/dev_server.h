// The maker's server as the program sees it, over HTTPS on a loopback port:
// the four scripts below /cgi-bin/ and the package and update files below
// /wp-content/uploads/. Tests run it in-process; vornel_dev_server runs it
// for the demo. It records every request and can be told to misbehave.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "program_release.h"

struct DevAccount {
    std::string email;
    std::string password;
    std::vector<std::string> products;
};

struct DevProduct {
    std::string name;
    // Flat triples: plug-in version, Models version, PwrCabs version, the
    // last two "NULL" when the version has no such package.
    std::vector<std::string> versions;
};

struct DevCatalog {
    std::vector<DevAccount> accounts;
    std::vector<DevProduct> products;
    std::string latest_version;
    // Where the update package's files come from; a missing one becomes a
    // placeholder.
    std::filesystem::path update_files_folder;
    // Name of the program file in the update package: the Windows program
    // is tested against this server too.
    std::string update_program_name = PROGRAM_FILE_NAME;
};

extern const char DEMO_EMAIL[];
extern const char DEMO_PASSWORD[];

// The demo account, its three products and the program's own version.
DevCatalog demo_catalog();

// Serves the catalog from now on: its script replies and a package file for
// every version it lists, plus the update package of its latest version.
// Until then the demo catalog is served. Each zip is made when first asked
// for, so the server is ready at once.
void set_dev_catalog(const DevCatalog& catalog);

// Serves the file at path (streamed from disk), in place of the catalog's
// file of that path if it has one.
void serve_file(const std::string& path, const std::filesystem::path& file);

// Replaces the catalog's reply of a script ("check_user.sh" ...) by text.
void set_script_reply(const std::string& script, const std::string& text);

enum class DevFault {
    None,
    ErrorStatus,  // an HTML error page with the given status
    CutShort,     // announces the full length, sends half, closes
    NoLength,     // chunked: the length is never announced
    Stall,        // sends the headers, then nothing until the server stops
    Hold,         // sends the headers, then the body once held transfers are released
    Redirect,     // status 302 to another address, with the usual body
    Endless,      // chunked: bytes without end, until the client goes away
    Dribble,      // announces the full length, then sends a byte every 0.6 s
};

// Applies to every later request for path (a script's or a file's).
void set_dev_fault(const std::string& path, DevFault fault, int status = 404);

// Lets every held transfer, and every later one, send its body.
void release_held_transfers();

// Back to the demo catalog: no faults, no replaced replies, no extra files,
// no recorded requests, holds in force again.
void reset_dev_server();

struct RecordedRequest {
    std::string method;
    std::string path;  // percent-decoded
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string target;  // the address's path as sent, before decoding
};

// Every request since the last reset, in the order they arrived.
std::vector<RecordedRequest> recorded_requests();

// The value of the first header of that name (compared without case).
std::string header_value(const RecordedRequest& request, const std::string& name);

// Listens on 127.0.0.1:port with the certificate and key files. False when
// the files cannot be used, the port is taken or listening fails.
bool start_dev_server(int port, const std::string& certificate_file, const std::string& key_file);

// Releases stalled and held transfers (which then close without their
// body) and stops listening; returns when all is done.
void stop_dev_server();
