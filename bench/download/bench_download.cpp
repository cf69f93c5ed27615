// bench_download BUILD_DIR: a 256 MiB package from the local server through
// download_file against `curl -o` of the same address, in the same run.
// Goals: throughput at least 0.95 of curl's; peak memory flat in the size.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dev_server.h"
#include "downloads.h"
#include "layout.h"
#include "measured_run.h"
#include "platform.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t MIB = 1024 * 1024;
constexpr uint64_t LARGE_SIZE = 256 * MIB;
constexpr uint64_t SMALL_SIZE = 16 * MIB;
constexpr int ROUNDS = 7;
constexpr double THROUGHPUT_GOAL = 0.95;
// Peak RSS may grow this much from the small to the large file.
constexpr double FLAT_MEMORY_MIB = 4.0;
const char CA_FILE[] = SERVER_CA_FILE;

// The best time and the highest peak of the rounds.
struct Measure {
    double peak_mib = 0;
    double seconds = 0;
};

std::string package_name(uint64_t size) {
    return package_zip_name("Bench", std::to_string(size / MIB), "product");
}

std::string package_folder_url() {
    return std::string(PRODUCTS_UPLOAD_URL) + "bench/";
}

// Incompressible bytes, written a mebibyte at a time.
void write_package(const fs::path& path, uint64_t size) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    std::vector<uint64_t> block(MIB / sizeof(uint64_t));
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (uint64_t written = 0; written < size; written += MIB) {
        for (uint64_t& word : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        file.write(reinterpret_cast<const char*>(block.data()), MIB);
    }
}

// Runs the command measured and keeps its figures in best; false when it failed.
bool measure(const std::vector<std::string>& command, Measure& best) {
    const MeasuredRun run = run_measured(command);
    if (run.exit_code != 0) return false;
    if (best.seconds == 0 || run.seconds < best.seconds) best.seconds = run.seconds;
    best.peak_mib = std::max(best.peak_mib, run.peak_mib);
    return true;
}

bool fetch_with_download_file(uint64_t size, Measure& best) {
    bool ok = measure({executable_path(), "--fetch", package_name(size)}, best);
    std::error_code ignored;
    fs::remove(fs::path(downloads_folder()) / package_name(size), ignored);
    return ok;
}

bool fetch_with_curl(const fs::path& work, uint64_t size, Measure& best) {
    const fs::path target = work / "curl" / package_name(size);
    std::vector<std::string> command = {"curl", "-sS", "-o", target.string()};
    if (CA_FILE[0] != '\0') command.insert(command.end(), {"--cacert", CA_FILE});
    command.push_back(package_folder_url() + package_name(size));
    bool ok = measure(command, best) && fs::file_size(target) == size;
    fs::remove(target);
    return ok;
}

double throughput(uint64_t size, const Measure& measure) {
    return static_cast<double>(size) / MIB / measure.seconds;
}

// Child mode: one download_file into the Downloads folder of HOME.
int fetch(const std::string& name) {
    if (!std::freopen("/dev/null", "w", stderr)) return 1;  // the transfer trace
    std::atomic<double> progress{0.0};
    const std::atomic<bool> stop{false};
    return download_file(package_folder_url(), name, progress, stop) ? 0 : 1;
}

bool serve_packages(const fs::path& build, const fs::path& work) {
    for (uint64_t size : {SMALL_SIZE, LARGE_SIZE}) {
        write_package(work / package_name(size), size);
        serve_file("/wp-content/uploads/products/bench/" + package_name(size), work / package_name(size));
    }
    const fs::path certs = build / "certs";
    return start_dev_server(DEV_SERVER_PORT, (certs / "server.pem").string(), (certs / "server.key").string());
}

int report(const Measure& ours, const Measure& curl, const Measure& ours_small) {
    double ratio = throughput(LARGE_SIZE, ours) / throughput(LARGE_SIZE, curl);
    double growth = ours.peak_mib - ours_small.peak_mib;
    std::printf("download_file: 256 MiB in %.3f s = %.1f MiB/s, peak RSS %.1f MiB\n", ours.seconds,
                throughput(LARGE_SIZE, ours), ours.peak_mib);
    std::printf("curl -o:       256 MiB in %.3f s = %.1f MiB/s, peak RSS %.1f MiB\n", curl.seconds,
                throughput(LARGE_SIZE, curl), curl.peak_mib);
    std::printf("throughput ratio download_file / curl: %.3f (goal >= %.2f)\n", ratio, THROUGHPUT_GOAL);
    std::printf("download_file peak RSS: %.1f MiB for 16 MiB, %.1f MiB for 256 MiB (goal: growth < %.0f MiB)\n",
                ours_small.peak_mib, ours.peak_mib, FLAT_MEMORY_MIB);
    bool met = ratio >= THROUGHPUT_GOAL && growth < FLAT_MEMORY_MIB;
    std::printf("%s\n", met ? "goals met" : "GOALS MISSED");
    return met ? 0 : 1;
}

int run(const fs::path& build) {
    const fs::path work = build / "bench" / "download" / "work";
    fs::remove_all(work);
    fs::create_directories(work / "curl");
    setenv("HOME", (work / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (work / "home" / ".config").c_str(), 1);
    if (!serve_packages(build, work)) {
        std::fprintf(stderr, "bench_download: cannot serve on port %d\n", DEV_SERVER_PORT);
        return 1;
    }
    Measure ours, curl, ours_small;
    bool ok = true;
    for (int round = 0; ok && round < ROUNDS; ++round) {
        ok = fetch_with_curl(work, LARGE_SIZE, curl) && fetch_with_download_file(LARGE_SIZE, ours) &&
             fetch_with_download_file(SMALL_SIZE, ours_small);
    }
    stop_dev_server();
    fs::remove_all(work);
    if (!ok) {
        std::fprintf(stderr, "bench_download: a download failed\n");
        return 1;
    }
    return report(ours, curl, ours_small);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--fetch") return fetch(argv[2]);
    if (argc != 2) {
        std::fputs("usage: bench_download BUILD_DIR\n", stderr);
        return 2;
    }
    return run(argv[1]);
}
