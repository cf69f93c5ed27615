// vornel_demo_tour FOLDER: the demo on a machine without a display. Starts a
// private X server, the local server, and Vornel from a fresh copy in
// FOLDER/program with its home in FOLDER/home; then takes the demo's tour by
// clicks and keeps a screenshot of each step in FOLDER, printing its path.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "close_request.h"
#include "demo_tour.h"
#include "processes.h"
#include "real_window.h"

namespace fs = std::filesystem;

namespace {

// A child process, stopped when the tour ends whichever way.
struct Child {
    // Set to -1 once the process has been reaped elsewhere, since the destructor's stop_process
    // ignores non-positive ids.
    pid_t pid;
    ~Child() { stop_process(pid); }
};

// Exit status 1 for any failed step, while 2 is kept for wrong usage.
int fail(const std::string& why) {
    std::fprintf(stderr, "vornel_demo_tour: %s\n", why.c_str());
    return 1;
}

// Every failure returns through fail(); destructors then stop the children in reverse order of
// start: the program, the local server, then Xvfb.
int run_tour(const fs::path& folder) {
    const fs::path program = folder / "program";
    const fs::path home = folder / "home";
    std::error_code error;
    // Emptied and recreated, so copy_file, which fails on an existing target, never meets one.
    for (const fs::path& fresh : {program, home}) {
        fs::remove_all(fresh, error);
        fs::create_directories(fresh, error);
        if (error) return fail("cannot make " + fresh.string() + ": " + error.message());
    }
    for (const char* file : PROGRAM_FILES) {
        fs::copy_file(fs::path(VORNEL_RUN_DIR) / file, program / file, error);
        if (error) return fail("cannot copy " + std::string(file) + ": " + error.message());
    }

    VirtualDisplay display((folder / "xvfb.log").string());
    if (display.name().empty()) return fail("Xvfb did not start; see " + display.log_file());
    // Checked before the server starts: otherwise start_local_server would take the other listener
    // for its own server and report success.
    if (port_open(DEV_SERVER_PORT)) {
        return fail("port " + std::to_string(DEV_SERVER_PORT) + " is taken: is another demo running?");
    }
    const std::string server_log = (folder / "server.log").string();
    const Child server{start_local_server(program.string(), server_log)};
    if (server.pid <= 0) return fail("the local server did not start; see " + server_log);

    const std::string program_log = (folder / "program.log").string();
    Child vornel{start_program((program / "Vornel").string(), program.string(), display.name(), home.string(),
                               program_log)};
    if (vornel.pid <= 0) return fail("Vornel did not start");
    const WindowWait wait = wait_for_window(display.name(), vornel.pid);
    // wait_for_window has already reaped the ended program, so its Child must not stop it.
    if (wait.program_ended) vornel.pid = -1;
    if (wait.window == 0) return fail("Vornel showed no window; see " + program_log);
    std::printf("Vornel runs under Xvfb (display %s) against https://localhost:%d.\n", display.name().c_str(),
                DEV_SERVER_PORT);

    try {
        // home needs its trailing '/', and the screenshots go straight into FOLDER. The flush
        // shows each step's path at once even when standard output is piped.
        run_demo_tour({display.name(), wait.window, home.string() + "/", folder.string(), program_log},
                      [](const TourStep& step) {
                          std::printf("  %-17s %s\n", (step.name + ":").c_str(), step.screenshot.c_str());
                          std::fflush(stdout);
                      });
    } catch (const TourFailure& failure) {
        return fail(failure.what());
    }
    int status = 0;
    // Only a program that ends within 30 seconds of the close request is left alone by its Child;
    // the tour counts as done either way.
    if (request_close(display.name(), wait.window) && wait_for_exit(vornel.pid, std::chrono::seconds(30), status)) {
        vornel.pid = -1;
    }
    std::printf("Signed in, installed %s, swapped its skin and uninstalled it.\n", TOUR_PRODUCT);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: vornel_demo_tour FOLDER\n", stderr);
        return 2;
    }
    // Made absolute because the children run in other working folders, where a relative FOLDER
    // would point elsewhere.
    return run_tour(fs::absolute(argv[1]));
}
