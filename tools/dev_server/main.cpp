// vornel_dev_server: the local server for the demo and the real-window test.
//   vornel_dev_server --port PORT --certs FOLDER [--files FOLDER]
//                     [--latest-version VERSION] [--latest-reply TEXT]
//                     [--program-name NAME]
// --files names the folder whose program file and start-up files
// (program_release.h) go into the update package (default: this program's
// folder); --program-name gives the program file another name ("Vornel.exe").
// Runs until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "dev_server.h"
#include "platform.h"

namespace {

const char USAGE[] =
    "usage: vornel_dev_server --port PORT --certs FOLDER [--files FOLDER]\n"
    "                         [--latest-version VERSION] [--latest-reply TEXT]\n"
    "                         [--program-name NAME]\n";

bool parse_options(int argc, char** argv, std::map<std::string, std::string>& options) {
    for (int i = 1; i < argc; i += 2) {
        std::string name = argv[i];
        if (name.rfind("--", 0) != 0 || i + 1 >= argc) return false;
        options[name.substr(2)] = argv[i + 1];
    }
    return options.count("port") && options.count("certs");
}

std::filesystem::path program_folder() {
    return std::filesystem::path(executable_path()).parent_path();
}

DevCatalog catalog_for(std::map<std::string, std::string>& options) {
    DevCatalog catalog = demo_catalog();
    catalog.update_files_folder = options.count("files") ? std::filesystem::path(options["files"]) : program_folder();
    if (options.count("latest-version")) catalog.latest_version = options["latest-version"];
    if (options.count("program-name")) catalog.update_program_name = options["program-name"];
    return catalog;
}

sigset_t termination_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> options;
    if (!parse_options(argc, argv, options)) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    // Blocked before any thread starts, so that only sigwait receives them.
    const sigset_t signals = termination_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    set_dev_catalog(catalog_for(options));
    if (options.count("latest-reply")) set_script_reply("get_vornel_latest_version_4.sh", options["latest-reply"]);
    const std::filesystem::path certs = options["certs"];
    const int port = std::atoi(options["port"].c_str());
    if (!start_dev_server(port, (certs / "server.pem").string(), (certs / "server.key").string())) {
        std::fprintf(stderr, "vornel_dev_server: cannot serve on port %d with the certificates in %s\n", port,
                     certs.c_str());
        return 1;
    }
    std::fprintf(stderr, "vornel_dev_server: https://localhost:%d, account %s / %s\n", port, DEMO_EMAIL,
                 DEMO_PASSWORD);
    int received = 0;
    sigwait(&signals, &received);
    stop_dev_server();
    return 0;
}
