// Extraction of a 256 MiB package through extract_zip against
// "bsdtar -xf" and "unzip -q" of the same zip, each run in a process of its
// own so that its time and peak memory are its alone.
//   bench_extraction BUILD_DIR
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "downloads.h"
#include "extraction.h"
#include "layout.h"
#include "measured_run.h"
#include "zip_writer.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t MIB = 1 << 20;
// Other work on the machine only ever adds time: the best run of each tool counts.
constexpr int ROUNDS = 5;
constexpr double MEMORY_GOAL_MIB = 64;
const std::string VERSION = "2.0";

struct Tool {
    std::string label;
    std::vector<std::string> command;
    fs::path output;
    std::vector<MeasuredRun> runs;
    uintmax_t extracted;
};

struct Outcome {
    double ratio_bsdtar;
    double ratio_unzip;
    double peak_mib;
    bool complete;
};

// The package: 128 MiB in one deflate entry, 64 MiB in deflate entries of
// 8 MiB and 64 MiB in LZMA entries of 8 MiB. Beside it the same without the
// LZMA entries, which unzip reads whole.
void make_packages(const fs::path& package, const fs::path& deflate_only) {
    ZipWriter full(package);
    ZipWriter part(deflate_only);
    auto add_to_both = [&](const ZipEntry& entry) {
        full.add(entry);
        part.add(entry);
    };
    add_to_both({"Norvalinth/", "", ZipMethod::Stored});
    add_to_both({"Norvalinth/Quenvold/", "", ZipMethod::Stored});
    add_to_both({"Norvalinth/Quenvold/Quenvold.vst3", patterned_data(128 * MIB, 1), ZipMethod::Deflate});
    for (unsigned i = 0; i < 8; ++i) {
        add_to_both({"Norvalinth/Quenvold/Resources/deflate_" + std::to_string(i) + ".bin",
                     patterned_data(8 * MIB, 10 + i), ZipMethod::Deflate});
    }
    for (unsigned i = 0; i < 8; ++i) {
        full.add({"Norvalinth/Models/lzma_" + std::to_string(i) + ".bin", patterned_data(8 * MIB, 20 + i),
                  ZipMethod::Lzma});
    }
    full.finish();
    part.finish();
}

// HOME points at home, whose Downloads folder holds the package.
int install_in_child(const std::string& home, const std::string& destination) {
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    return extract_zip(downloaded_zip_path(package_zip_name("Quenvold", VERSION, "product")), destination, true) ? 0 : 1;
}

uintmax_t bytes_below(const fs::path& folder) {
    uintmax_t total = 0;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        if (item.is_regular_file()) total += item.file_size();
    }
    return total;
}

double best_seconds(const std::vector<MeasuredRun>& runs) {
    double best = runs.front().seconds;
    for (const MeasuredRun& run : runs) best = std::min(best, run.seconds);
    return best;
}

double peak_mib(const std::vector<MeasuredRun>& runs) {
    double peak = 0;
    for (const MeasuredRun& run : runs) peak = std::max(peak, run.peak_mib);
    return peak;
}

Outcome compare(const std::string& self, const fs::path& work, const fs::path& zip, uintmax_t expected_bytes) {
    fs::path home = work / "home";
    fs::path installed_zip = home / "Downloads" / package_zip_name("Quenvold", VERSION, "product");
    std::vector<Tool> tools = {
        {"extract_zip", {self, "--install", home.string(), (work / "vornel").string() + "/"}, work / "vornel", {}, 0},
        {"bsdtar -xf", {"bsdtar", "-xf", zip.string(), "-C", (work / "bsdtar").string()}, work / "bsdtar", {}, 0},
        {"unzip -q", {"unzip", "-q", zip.string(), "-d", (work / "unzip").string()}, work / "unzip", {}, 0},
    };
    for (int round = 0; round < ROUNDS; ++round) {
        for (size_t t = 0; t < tools.size(); ++t) {
            fs::remove_all(tools[t].output);
            fs::create_directories(tools[t].output);
            // extract_zip deletes its zip: give it a link of its own.
            if (t == 0) fs::create_hard_link(zip, installed_zip);
            sync();
            tools[t].runs.push_back(run_measured(tools[t].command));
            tools[t].extracted = bytes_below(tools[t].output);
        }
    }
    std::printf("  %-17s %9s %17s %10s %14s\n", "", "best s", "peak memory MiB", "exit code", "MiB extracted");
    for (const Tool& tool : tools) {
        std::printf("  %-17s %9.3f %17.1f %10d %14.1f\n", tool.label.c_str(), best_seconds(tool.runs),
                    peak_mib(tool.runs), tool.runs.back().exit_code, tool.extracted / double(MIB));
    }
    double ours = best_seconds(tools[0].runs);
    Outcome outcome{ours / best_seconds(tools[1].runs), ours / best_seconds(tools[2].runs), peak_mib(tools[0].runs),
                    tools[0].runs.back().exit_code == 0 && tools[0].extracted == expected_bytes &&
                        !fs::exists(installed_zip)};
    std::printf("  time ratio extract_zip / bsdtar: %.2f, extract_zip / unzip: %.2f\n",
                outcome.ratio_bsdtar, outcome.ratio_unzip);
    if (!outcome.complete) std::printf("  extract_zip did not extract the whole package\n");
    return outcome;
}

int run_benchmark() {
    std::string pattern = (fs::temp_directory_path() / "vornel-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    fs::path work = pattern;
    fs::create_directories(work / "home" / "Downloads");
    fs::create_directories(work / "home" / ".config");
    fs::path package = work / "package.zip";
    fs::path deflate_only = work / "deflate_only.zip";
    std::string self = fs::read_symlink("/proc/self/exe").string();

    std::printf("making the packages...\n");
    make_packages(package, deflate_only);
    std::printf("package: 256 MiB in 18 entries (one 128 MiB deflate entry, 8 x 8 MiB deflate, 8 x 8 MiB LZMA), "
                "zip %.1f MiB\n", fs::file_size(package) / double(MIB));
    std::printf("note: Info-ZIP unzip cannot read LZMA (method 14) entries: it skips the 64 MiB of them "
                "(exit code 81), so on this package it does less work than the others\n");
    Outcome full = compare(self, work, package, 256 * MIB);
    std::printf("the same package without its LZMA entries (192 MiB, zip %.1f MiB), which unzip reads whole:\n",
                fs::file_size(deflate_only) / double(MIB));
    Outcome part = compare(self, work, deflate_only, 192 * MIB);
    std::printf("peak memory of \"true\" measured the same way: %.1f MiB\n", run_measured({"true"}).peak_mib);

    bool fast = full.ratio_bsdtar <= 1.0 && part.ratio_bsdtar <= 1.0 && part.ratio_unzip <= 1.0;
    bool small = std::max(full.peak_mib, part.peak_mib) < MEMORY_GOAL_MIB;
    std::printf("goal at least as fast as bsdtar and unzip (unzip on what it can read): %s\n", fast ? "met" : "NOT met");
    std::printf("goal peak memory under %.0f MiB: %s\n", MEMORY_GOAL_MIB, small ? "met" : "NOT met");
    fs::remove_all(work);
    return full.complete && part.complete && fast && small ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--install") return install_in_child(argv[2], argv[3]);
    if (argc != 2) {
        std::fputs("usage: bench_extraction BUILD_DIR\n", stderr);
        return 2;
    }
    return run_benchmark();
}
