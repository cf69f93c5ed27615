// bench_install BUILD_DIR: the install panel's whole install (downloads from
// the local server, the extraction into the staging folder, the moves into
// place) against `curl -o` of the same packages followed by `bsdtar -xf` of
// each, in the same run, on two package shapes:
// - a large product package (one 96 MiB deflate entry and twelve 8 MiB
//   entries, half of them LZMA) with a small Models package;
// - a product package of a thousand small files.
// A third package asks for more memory than any reader may hold: LZMA
// entries whose streams declare a 64 MiB dictionary.
// The install runs headless in a process of its own, frames paced like the
// program's (one per 1/60 s), so that its peak memory and the time that the
// GUI thread spends in each frame are its alone.
// Goals: install <= 0.7 x (curl + bsdtar) with 8 cores or more, <= 0.9 x
// with fewer; longest frame <= 0.5 x bsdtar; peak memory < 64 MiB above the
// same process without an install, and < 256 MiB in all for the package
// with the large dictionaries.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <imgui.h>

#include "app_state.h"
#include "dev_server.h"
#include "downloads.h"
#include "install_panel.h"
#include "layout.h"
#include "measured_run.h"
#include "platform.h"
#include "string_functions.h"
#include "zip_writer.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t MIB = 1 << 20;
constexpr size_t KIB = 1 << 10;
// Other work on the shared machine only ever adds time: the best round counts.
constexpr int ROUNDS = 3;
constexpr double INSTALL_GOAL_MANY_CORES = 0.7;
constexpr double INSTALL_GOAL_FEW_CORES = 0.9;
constexpr unsigned MANY_CORES = 8;
constexpr double FRAME_GOAL = 0.5;
constexpr double MEMORY_GOAL_MIB = 64;
constexpr double WHOLE_MEMORY_GOAL_MIB = 256;
constexpr uint32_t LARGE_DICTIONARY = 64 << 20;
constexpr auto FRAME_PERIOD = std::chrono::microseconds(16667);
constexpr auto INSTALL_TIME_LIMIT = std::chrono::minutes(5);
const char CA_FILE[] = SERVER_CA_FILE;
const char NONE[] = "NULL";

struct Scenario {
    std::string label;
    std::string product;
    std::string version;
    std::string models_version;  // NONE for no Models package
};

const Scenario LARGE{"large package + small Models package", "Benchlarge Amp", "3.1", "1.2"};
const Scenario SMALL_FILES{"a thousand small files", "Benchpresets Bank", "1.0", NONE};
const Scenario LARGE_DICTIONARIES{"LZMA entries that declare a 64 MiB dictionary", "Benchdictionary Amp", "1.0", NONE};
const Scenario* const SCENARIOS[] = {&LARGE, &SMALL_FILES, &LARGE_DICTIONARIES};

double install_goal() {
    return usable_cores() >= MANY_CORES ? INSTALL_GOAL_MANY_CORES : INSTALL_GOAL_FEW_CORES;
}

struct Package {
    std::string folder;  // below the products' upload folder
    fs::path zip;

    std::string url() const { return PRODUCTS_UPLOAD_URL + folder + zip.filename().string(); }
};

std::vector<Package> packages_of(const Scenario& scenario, const fs::path& work) {
    const std::string word = first_word(scenario.product);
    std::vector<Package> packages;
    const std::string product_zip = package_zip_name(word, scenario.version, "product");
    packages.push_back({lower_case(word) + "/", work / product_zip});
    if (scenario.models_version != NONE) {
        const std::string models_zip = package_zip_name(word, scenario.models_version, "models");
        packages.push_back({"models/", work / models_zip});
    }
    return packages;
}

void make_large_package(const fs::path& zip, const std::string& word) {
    ZipWriter writer(zip);
    const std::string folder = "Norvalinth/" + word + "/";
    writer.add({"Norvalinth/", "", ZipMethod::Stored});
    writer.add({folder, "", ZipMethod::Stored});
    writer.add({folder + word + ".vst3", patterned_data(96 * MIB, 1), ZipMethod::Deflate});
    for (unsigned i = 0; i < 12; ++i) {
        const ZipMethod method = i % 2 ? ZipMethod::Lzma : ZipMethod::Deflate;
        writer.add({folder + "Resources/part_" + std::to_string(i) + ".bin", patterned_data(8 * MIB, 10 + i), method});
    }
    writer.finish();
}

// Each entry as large as the dictionary: a reader's decoder holds all of it.
void make_large_dictionary_package(const fs::path& zip, const std::string& word) {
    ZipWriter writer(zip);
    for (unsigned i = 0; i < 4; ++i) {
        writer.add({"Norvalinth/" + word + "/Resources/part_" + std::to_string(i) + ".bin",
                    patterned_data(LARGE_DICTIONARY, 60 + i), ZipMethod::Lzma, 0, false, false, LARGE_DICTIONARY});
    }
    writer.finish();
}

void make_models_package(const fs::path& zip) {
    ZipWriter writer(zip);
    for (unsigned i = 0; i < 4; ++i) {
        writer.add({"Norvalinth/Models/model_" + std::to_string(i) + ".nam", patterned_data(512 * KIB, 40 + i),
                    ZipMethod::Deflate});
    }
    writer.finish();
}

// Presets and skins: a thousand files of 1 to 16 KiB in twenty folders.
void make_small_files_package(const fs::path& zip, const std::string& word) {
    ZipWriter writer(zip);
    for (unsigned i = 0; i < 1000; ++i) {
        const std::string name = "Norvalinth/" + word + "/Presets/bank_" + std::to_string(i % 20) + "/preset_" +
                                 std::to_string(i) + ".preset";
        writer.add({name, patterned_data((1 + i % 16) * KIB, 100 + i), ZipMethod::Deflate});
    }
    writer.finish();
}

void make_packages(const Scenario& scenario, const fs::path& work) {
    const std::vector<Package> packages = packages_of(scenario, work);
    const std::string word = first_word(scenario.product);
    if (scenario.product == LARGE.product) {
        make_large_package(packages[0].zip, word);
        make_models_package(packages[1].zip);
    } else if (scenario.product == LARGE_DICTIONARIES.product) {
        make_large_dictionary_package(packages[0].zip, word);
    } else {
        make_small_files_package(packages[0].zip, word);
    }
    for (const Package& package : packages) {
        serve_file("/wp-content/uploads/products/" + package.folder + package.zip.filename().string(), package.zip);
    }
}

uintmax_t bytes_below(const fs::path& folder) {
    uintmax_t total = 0;
    if (!fs::exists(folder)) return 0;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        if (item.is_regular_file()) total += item.file_size();
    }
    return total;
}

// Child mode ------------------------------------------------------------

void create_headless_context() {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(800, 600);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
}

void choose(const Scenario& scenario, const std::string& destination) {
    user_verified = true;
    products = {scenario.product};
    versions = {scenario.version, scenario.models_version, NONE};
    products_available = true;
    versions_available = true;
    selected_product = &products[0];
    previous_product = selected_product;
    selected_version = &versions[0];
    selected_models_version = scenario.models_version == NONE ? nullptr : &versions[1];
    selected_pwrcabs_version = nullptr;
    destination_folder = destination;
}

// One frame of the panel as the program draws it; its duration in seconds.
double panel_frame(bool click) {
    const Clock::time_point start = Clock::now();
    ImGui::NewFrame();
    ImGui::Begin("Vornel");
    draw_install_panel();
    if (click) start_install();
    ImGui::End();
    ImGui::Render();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Writes "<install seconds> <longest frame seconds>" to result; exit 0 when
// the install succeeded.
int install_in_child(const Scenario& scenario, const std::string& destination, const std::string& result) {
    cache_time_zone();  // as the program's start-up does
    if (!std::freopen("/dev/null", "w", stderr)) return 1;  // the transfer trace
    create_headless_context();
    choose(scenario, destination);
    const Clock::time_point start = Clock::now();
    double longest = 0;
    bool click = true;
    // Until busy is cleared again: at the end of the installation step, or
    // at once after a failed download or a refused version, which have none.
    while ((click || busy) && Clock::now() - start < INSTALL_TIME_LIMIT) {
        const Clock::time_point frame_start = Clock::now();
        longest = std::max(longest, panel_frame(click));
        click = false;
        std::this_thread::sleep_until(frame_start + FRAME_PERIOD);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::ofstream(result) << seconds << " " << longest << "\n";
    return !busy && install_step_done && operation_status.empty() ? 0 : 1;
}

// The same process with the same frames, and no install: the memory baseline.
int idle_in_child() {
    create_headless_context();
    for (int frame = 0; frame < 10; ++frame) panel_frame(false);
    return 0;
}

// Parent ---------------------------------------------------------------

struct Figures {
    double install = 0;
    double frame = 0;
    double peak_mib = 0;
    double curl = 0;
    double bsdtar = 0;
    bool complete = true;
};

void keep_best(double& best, double value) {
    if (best == 0 || value < best) best = value;
}

bool run_install(const std::string& self, const Scenario& scenario, const fs::path& work, uintmax_t expected,
                 Figures& figures) {
    const fs::path destination = work / "vornel";
    fs::remove_all(destination);
    fs::create_directories(destination);
    sync();
    const fs::path result = work / "result.txt";
    const MeasuredRun run =
        run_measured({self, "--install", scenario.product, destination.string() + "/", result.string()});
    double seconds = 0;
    double longest = 0;
    std::ifstream(result) >> seconds >> longest;
    figures.peak_mib = std::max(figures.peak_mib, run.peak_mib);
    const bool complete = run.exit_code == 0 && bytes_below(destination) == expected;
    if (!complete) return false;
    keep_best(figures.install, seconds);
    keep_best(figures.frame, longest);
    return true;
}

bool run_reference(const std::vector<Package>& packages, const fs::path& work, uintmax_t expected,
                   Figures& figures) {
    const fs::path downloads = work / "curl";
    const fs::path output = work / "bsdtar";
    fs::remove_all(downloads);
    fs::remove_all(output);
    fs::create_directories(downloads);
    fs::create_directories(output);
    sync();
    double curl = 0;
    double bsdtar = 0;
    for (const Package& package : packages) {
        const fs::path zip = downloads / package.zip.filename();
        std::vector<std::string> command = {"curl", "-sS", "-o", zip.string()};
        if (CA_FILE[0] != '\0') command.insert(command.end(), {"--cacert", CA_FILE});
        command.push_back(package.url());
        const MeasuredRun fetched = run_measured(command);
        const MeasuredRun extracted = run_measured({"bsdtar", "-xf", zip.string(), "-C", output.string()});
        if (fetched.exit_code != 0 || extracted.exit_code != 0) return false;
        curl += fetched.seconds;
        bsdtar += extracted.seconds;
    }
    if (bytes_below(output) != expected) return false;
    keep_best(figures.curl, curl);
    keep_best(figures.bsdtar, bsdtar);
    return true;
}

uintmax_t expected_bytes(const Scenario& scenario) {
    if (scenario.product == LARGE.product) return (96 + 12 * 8) * MIB + 4 * 512 * KIB;
    if (scenario.product == LARGE_DICTIONARIES.product) return 4 * uintmax_t{LARGE_DICTIONARY};
    uintmax_t total = 0;
    for (unsigned i = 0; i < 1000; ++i) total += (1 + i % 16) * KIB;
    return total;
}

// The package with the large dictionaries is about memory alone.
bool report_memory(const Scenario& scenario, const Figures& figures) {
    std::printf("%s:\n", scenario.label.c_str());
    std::printf("  install by the panel   %8.3f s, peak memory %.1f MiB (goal < %.0f)\n", figures.install,
                figures.peak_mib, WHOLE_MEMORY_GOAL_MIB);
    if (!figures.complete) std::printf("  AN INSTALL OR A REFERENCE RUN FAILED\n");
    return figures.complete && figures.peak_mib < WHOLE_MEMORY_GOAL_MIB;
}

bool report(const Scenario& scenario, const Figures& figures, double baseline_mib) {
    if (&scenario == &LARGE_DICTIONARIES) return report_memory(scenario, figures);
    const double whole = figures.curl + figures.bsdtar;
    const double install_ratio = figures.install / whole;
    const double frame_ratio = figures.frame / figures.bsdtar;
    const double extra_mib = figures.peak_mib - baseline_mib;
    std::printf("%s:\n", scenario.label.c_str());
    std::printf("  install by the panel   %8.3f s  (best of %d)\n", figures.install, ROUNDS);
    std::printf("  curl -o + bsdtar -xf   %8.3f s  (curl %.3f s + bsdtar %.3f s)\n", whole, figures.curl,
                figures.bsdtar);
    std::printf("  install / (curl + bsdtar): %.2f (goal <= %.1f)\n", install_ratio, install_goal());
    std::printf("  longest GUI frame %.4f s = %.2f x bsdtar (goal <= %.1f)\n", figures.frame, frame_ratio, FRAME_GOAL);
    std::printf("  peak memory %.1f MiB, %.1f MiB above the idle panel (goal < %.0f)\n", figures.peak_mib, extra_mib,
                MEMORY_GOAL_MIB);
    if (!figures.complete) std::printf("  AN INSTALL OR A REFERENCE RUN FAILED\n");
    return figures.complete && install_ratio <= install_goal() && frame_ratio <= FRAME_GOAL &&
           extra_mib < MEMORY_GOAL_MIB;
}

Figures measure(const std::string& self, const Scenario& scenario, const fs::path& work) {
    const std::vector<Package> packages = packages_of(scenario, work);
    const uintmax_t expected = expected_bytes(scenario);
    Figures figures;
    for (int round = 0; round < ROUNDS && figures.complete; ++round) {
        figures.complete = run_reference(packages, work, expected, figures) &&
                           run_install(self, scenario, work, expected, figures);
    }
    return figures;
}

int run_benchmark(const fs::path& build) {
    std::string pattern = (fs::temp_directory_path() / "vornel-bench-install-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    const fs::path work = pattern;
    setenv("HOME", (work / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (work / "home" / ".config").c_str(), 1);
    fs::create_directories(work / "home" / "Downloads");
    fs::create_directories(work / "home" / ".config");
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::printf("making the packages...\n");
    for (const Scenario* scenario : SCENARIOS) make_packages(*scenario, work);
    const fs::path certs = build / "certs";
    if (!start_dev_server(DEV_SERVER_PORT, (certs / "server.pem").string(), (certs / "server.key").string())) {
        std::fprintf(stderr, "bench_install: cannot serve on port %d\n", DEV_SERVER_PORT);
        fs::remove_all(work);
        return 1;
    }
    std::printf("cores this process may run on: %u\n", usable_cores());
    const double baseline_mib = run_measured({self, "--idle"}).peak_mib;
    bool met = true;
    for (const Scenario* scenario : SCENARIOS) {
        met = report(*scenario, measure(self, *scenario, work), baseline_mib) && met;
    }
    stop_dev_server();
    fs::remove_all(work);
    std::printf("%s\n", met ? "goals met" : "GOALS MISSED");
    return met ? 0 : 1;
}

const Scenario* scenario_named(const std::string& product) {
    for (const Scenario* scenario : SCENARIOS) {
        if (scenario->product == product) return scenario;
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--install" && scenario_named(argv[2])) {
        return install_in_child(*scenario_named(argv[2]), argv[3], argv[4]);
    }
    if (argc == 2 && std::string(argv[1]) == "--idle") return idle_in_child();
    if (argc != 2) {
        std::fputs("usage: bench_install BUILD_DIR\n", stderr);
        return 2;
    }
    return run_benchmark(argv[1]);
}
