// Start-up of the program, from the start of its process to the showing of
// its window in the first frame, against a bare GLFW + Dear ImGui window
// (bare_window) in the same run on a private X server, with the local server
// answering on loopback; and the CPU time of one idle frame, headless.
//   bench_startup BUILD_DIR
// The processes' output stays in BUILD_DIR/bench/startup/logs/.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <poll.h>

#include <imgui.h>

#include "close_request.h"
#include "fonts.h"
#include "frame.h"
#include "normal_screens.h"
#include "processes.h"
#include "program_release.h"
#include "startup.h"
#include "theme.h"

namespace fs = std::filesystem;

namespace {

constexpr int ROUNDS = 10;
constexpr double STARTUP_GOAL_RATIO = 1.3;
constexpr double IDLE_FRAME_GOAL_MS = 1.0;
constexpr int WARM_UP_FRAMES = 100;
constexpr int MEASURED_FRAMES = 5000;
constexpr auto WINDOW_LIMIT = std::chrono::seconds(30);

struct Candidate {
    std::string label;
    std::vector<std::string> command;
    ProcessOptions options;
    std::vector<double> seconds;
};

bool wait_for_port(int port) {
    const auto deadline = std::chrono::steady_clock::now() + WINDOW_LIMIT;
    while (!port_open(port)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The first top-level window mapped on the display, or 0 within the limit.
Window wait_for_map(Display* display) {
    const auto deadline = std::chrono::steady_clock::now() + WINDOW_LIMIT;
    while (std::chrono::steady_clock::now() < deadline) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify) return event.xmap.window;
        }
        pollfd ready{ConnectionNumber(display), POLLIN, 0};
        poll(&ready, 1, 20);
    }
    return 0;
}

// Seconds from the start of the process to the mapping of its window; -1 when it never maps.
double time_to_window(Display* display, const std::string& display_name, const Candidate& candidate) {
    XSync(display, True);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = start_process(candidate.command, candidate.options);
    if (child <= 0) return -1;
    const Window window = wait_for_map(display);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int status = 0;
    if (!window || !request_close(display_name, window) ||
        !wait_for_exit(child, std::chrono::seconds(10), status)) {
        stop_process(child);
    }
    return window ? seconds : -1;
}

double best(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec * 1e-9;
}

void run_headless_frame() {
    ImGui::GetIO().DeltaTime = FRAME_DELTA_TIME;
    ImGui::NewFrame();
    draw_main_window();
    ImGui::Render();
}

// CPU milliseconds of one frame of the normal screens with nothing to do.
double idle_frame_ms(const std::string& font_file) {
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1600.0f, 1600.0f);
    set_layout_scales(1.0f, 1.0f);
    load_fonts(font_file, font_size_for_scale(1.0f));
    apply_palette(theme_palette());
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    show_normal_screens();
    for (int i = 0; i < WARM_UP_FRAMES; ++i) run_headless_frame();
    const double start = cpu_seconds();
    for (int i = 0; i < MEASURED_FRAMES; ++i) run_headless_frame();
    const double elapsed = cpu_seconds() - start;
    ImGui::DestroyContext(context);
    return elapsed * 1000.0 / MEASURED_FRAMES;
}

std::string temporary_folder() {
    std::string pattern = (fs::temp_directory_path() / "vornel-bench-XXXXXX").string();
    return mkdtemp(pattern.data()) ? pattern + "/" : "";
}

// Both candidates in alternating rounds, so that a slow moment of the
// machine falls on both; false when a window never appeared.
bool time_candidates(const VirtualDisplay& display, std::vector<Candidate>& candidates) {
    Display* x_display = XOpenDisplay(display.name().c_str());
    if (!x_display) return false;
    XSelectInput(x_display, DefaultRootWindow(x_display), SubstructureNotifyMask);
    bool complete = true;
    for (int round = 0; round < ROUNDS; ++round) {
        for (Candidate& candidate : candidates) {
            const double seconds = time_to_window(x_display, display.name(), candidate);
            if (seconds < 0) complete = false;
            else candidate.seconds.push_back(seconds);
        }
    }
    XCloseDisplay(x_display);
    return complete;
}

// The rounds with the local server answering; it is stopped on every path.
bool time_with_server(const fs::path& build, const std::string& folder, const std::string& logs,
                      const VirtualDisplay& display, std::vector<Candidate>& candidates) {
    const pid_t server = start_process({(build / "bin/vornel_dev_server").string(), "--port",
                                        std::to_string(DEV_SERVER_PORT), "--certs", (build / "certs").string(),
                                        "--files", folder},
                                       {"", {}, logs + "server.log"});
    bool timed = false;
    if (server <= 0 || !wait_for_port(DEV_SERVER_PORT)) {
        std::fprintf(stderr, "bench_startup: the local server did not start; see %s\n", logs.c_str());
    } else if (!time_candidates(display, candidates)) {
        std::fprintf(stderr, "bench_startup: a window never appeared; see %s\n", logs.c_str());
    } else {
        timed = true;
    }
    stop_process(server);
    return timed;
}

// Prints the results; true when both goals are met.
bool report(const std::vector<Candidate>& candidates, double frame_ms) {
    std::printf("time from process start to the first shown frame, %d runs each, Xvfb, server on loopback:\n", ROUNDS);
    std::printf("  %-12s %10s %10s\n", "", "best ms", "median ms");
    for (const Candidate& candidate : candidates) {
        std::printf("  %-12s %10.1f %10.1f\n", candidate.label.c_str(), best(candidate.seconds) * 1000.0,
                    median(candidate.seconds) * 1000.0);
    }
    const double ratio = best(candidates[1].seconds) / best(candidates[0].seconds);
    std::printf("  ratio Vornel / bare window (best runs): %.2f\n", ratio);
    std::printf("CPU time of one idle frame, headless, mean of %d: %.4f ms\n", MEASURED_FRAMES, frame_ms);
    const bool fast_start = ratio <= STARTUP_GOAL_RATIO;
    const bool light_frame = frame_ms < IDLE_FRAME_GOAL_MS;
    std::printf("goal start-up within %.1f x the bare window: %s\n", STARTUP_GOAL_RATIO,
                fast_start ? "met" : "NOT met");
    std::printf("goal idle frame under %.0f ms of CPU: %s\n", IDLE_FRAME_GOAL_MS, light_frame ? "met" : "NOT met");
    return fast_start && light_frame;
}

// The program's files in folder, and the measurements; 0 when the goals are met.
int measure(const fs::path& build, const std::string& folder, const std::string& logs) {
    const std::string run_dir = (build / "bin").string() + "/";
    for (const char* file : PROGRAM_FILES) fs::copy_file(run_dir + file, folder + file);
    fs::create_directories(folder + "home");

    VirtualDisplay display(logs + "xvfb.log");
    if (display.name().empty() || port_open(DEV_SERVER_PORT)) {
        std::fprintf(stderr, "bench_startup: no Xvfb, or port %d is taken\n", DEV_SERVER_PORT);
        return 1;
    }
    const std::vector<std::string> environment = {"DISPLAY=" + display.name(), "HOME=" + folder + "home",
                                                  "XDG_CONFIG_HOME=" + folder + "home/.config"};
    std::vector<Candidate> candidates = {
        {"bare window", {(build / "bench/startup/bare_window").string()}, {folder, environment, logs + "bare.log"}, {}},
        {"Vornel", {folder + "Vornel"}, {folder, environment, logs + "program.log"}, {}},
    };
    if (!time_with_server(build, folder, logs, display, candidates)) return 1;
    return report(candidates, idle_frame_ms(run_dir + FONT_FILE)) ? 0 : 1;
}

// The temporary folder goes on every path; the logs stay.
int run_benchmark(const fs::path& build) {
    const std::string logs = (build / "bench/startup/logs").string() + "/";
    fs::create_directories(logs);
    const std::string folder = temporary_folder();
    if (folder.empty()) return 1;
    int result = 1;
    try {
        result = measure(build, folder, logs);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_startup: %s\n", error.what());
    }
    fs::remove_all(folder);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_startup BUILD_DIR\n");
        return 2;
    }
    return run_benchmark(fs::absolute(argv[1]));
}
