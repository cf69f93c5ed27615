#include "install_panel.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <imgui.h>

#include "app_state.h"
#include "choosers.h"
#include "downloads.h"
#include "extraction.h"
#include "frame.h"
#include "layout.h"
#include "preset_cleanup.h"
#include "skin_swap.h"
#include "platform.h"

namespace fs = std::filesystem;

namespace {

const char WARNING_LINE[] = "CLOSE YOUR DAW BEFORE PROCEEDING";
constexpr auto END_POLL_INTERVAL = std::chrono::milliseconds(10);

// The outcome of the installation step, empty on success: written by its
// thread before it stores its end in worker_end, read by the GUI thread
// only after it has seen that end.
std::string install_failure;

// Copies of the chosen texts; a Models or PwrCabs version of none is empty.
struct Selection {
    std::string product;
    std::string version;
    std::string models_version;
    std::string pwrcabs_version;
};

std::string text_or_empty(const std::string* text) {
    return text ? *text : std::string();
}

Selection current_selection() {
    return {text_or_empty(selected_product), text_or_empty(selected_version),
            text_or_empty(selected_models_version), text_or_empty(selected_pwrcabs_version)};
}

// The worker's downloads in their order: product, Models, PwrCabs.
std::vector<VersionPackage> packages_of(const Selection& selection) {
    return version_packages(selection.version, selection.models_version, selection.pwrcabs_version);
}

int32_t install_step_total(const Selection& selection) {
    return static_cast<int32_t>(packages_of(selection).size());
}

std::string package_label(const std::string& kind) {
    if (kind == "models") return "Models";
    if (kind == "pwrcabs") return "PwrCabs";
    return "Product";
}

// The package being downloaded and its place in the count, e.g. " Models (2/3)".
// A counter at its total while the worker has not yet signalled its end
// still names the last package.
std::string step_label(const Selection& selection, int32_t step) {
    const std::vector<VersionPackage> packages = packages_of(selection);
    const size_t index = std::min(static_cast<size_t>(std::max(step, 0)), packages.size() - 1);
    return " " + package_label(packages[index].kind) + " (" + std::to_string(index + 1) + "/" +
           std::to_string(packages.size()) + ")";
}

std::string installation_failed(const Selection& selection) {
    return "Installation of " + selection.product + " " + selection.version + " failed";
}

std::string download_failed(const Selection& selection) {
    return "Download of " + selection.product + " " + selection.version + " failed";
}

std::string installing_line(const Selection& selection) {
    return "Installing " + selection.product + " " + selection.version + "...";
}

// A byte count for the status line, e.g. "1.5 GiB", rounded up or down so
// that what is needed never shows as less, nor the free space as more.
std::string size_text(uint64_t bytes, bool round_up) {
    const char* units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes);
    size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    if (unit == 0) {
        std::snprintf(text, sizeof text, "%" PRIu64 " bytes", bytes);
    } else {
        const double tenths = round_up ? std::ceil(value * 10) : std::floor(value * 10);
        std::snprintf(text, sizeof text, "%.1f %s", tenths / 10, units[unit]);
    }
    return text;
}

std::string not_enough_space(const Selection& selection, uint64_t needed, uint64_t available) {
    return installation_failed(selection) + ": " + size_text(needed, true) + " of free space needed, " +
           size_text(available, false) + " free";
}

void draw_plain_text(const std::string& text) {
    ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
}

// A folder that cannot be queried reads as not installed here; the clean-up
// of an install meets the same failure and reports it.
bool folder_exists(const std::string& folder) {
    std::error_code ignored;
    return fs::exists(narrow_to_path(folder), ignored);
}

void draw_warning_lines() {
    ImGui::TextUnformatted("");
    ImGui::TextUnformatted(WARNING_LINE);
}

void draw_progress(const Selection& selection, int32_t step) {
    draw_plain_text("Downloading " + selection.product + " " + selection.version + " installation files... " +
                    step_label(selection, step));
    ImGui::ProgressBar(get_download_progress(), FULL_WIDTH);
}

// The installation step, on its own thread: the free-space check, the
// clean-up and the extraction. Every package has passed its check on the
// download worker. Gives the failure text, empty on success.
std::string install_selection(const Selection& selection, const std::string& destination) {
    // The default destination often does not exist before the first install.
    if (!destination.empty()) fs::create_directories(narrow_to_path(destination));
    const uint64_t needed = product_packages_size(selection.product, selection.version, selection.models_version,
                                                  selection.pwrcabs_version);
    const uint64_t available = free_space(destination.empty() ? "." : destination);
    // Nothing of the installed version is removed for a package that cannot fit.
    if (needed > available) return not_enough_space(selection, needed, available);
    clear_product_folder_keep_presets(selection.product, destination);
    if (!install_product_packages(selection.product, selection.version, selection.models_version,
                                  selection.pwrcabs_version, destination)) {
        return installation_failed(selection);
    }
    return "";
}

void run_install_step(Selection selection, std::string destination) {
    try {
        install_failure = install_selection(selection, destination);
    } catch (const std::exception& error) {
        install_failure = installation_failed(selection) + ": " + error.what();
    } catch (...) {
        install_failure = installation_failed(selection);
    }
    worker_end.store(install_failure.empty() ? WorkerEnd::Succeeded : WorkerEnd::Failed, std::memory_order_release);
}

// While the installation step runs: draws its line and gives false until
// its thread has signalled its end.
bool follow_install_step(const Selection& selection) {
    if (worker_end.load(std::memory_order_acquire) == WorkerEnd::Running) {
        draw_plain_text(installing_line(selection));
        return false;
    }
    busy = false;
    if (!install_failure.empty()) operation_status = install_failure;
    install_step_done = true;
    return true;
}

// While downloading: draws the progress and gives false until the worker
// has signalled its end. A counter at its total is not enough: the worker's
// last call into the HTTP library and the checks of its packages come after
// its last raise, and the screens that make requests come back as soon as
// busy is cleared. Complete and checked downloads start the installation
// step, and busy stays set until it has ended.
bool follow_downloads(const Selection& selection) {
    const WorkerEnd end = worker_end.load(std::memory_order_acquire);
    const int32_t step = download_step.load(std::memory_order_acquire);
    if (end == WorkerEnd::Running) {
        draw_progress(selection, step);
        return false;
    }
    if (end == WorkerEnd::Succeeded && step == install_step_total(selection)) {
        downloads_finished = true;
        finish_install();
        return follow_install_step(selection);
    }
    busy = false;
    operation_status = end == WorkerEnd::Broken ? installation_failed(selection) : download_failed(selection);
    return true;
}

}  // namespace

void start_install() {
    const Selection selection = current_selection();
    if (!versions_fit_file_names(packages_of(selection))) {
        operation_status = installation_failed(selection) + ": the version cannot be part of a file name";
        return;
    }
    downloads_finished = false;
    install_step_done = false;
    operation_status.clear();
    // Before the worker exists, so that the previous run's count and end
    // never pass for this run's.
    download_step.store(0, std::memory_order_release);
    worker_end.store(WorkerEnd::Running, std::memory_order_release);
    try {
        worker_thread = std::thread(download_product_packages,
                                    PackageDownloadJob{selection.product, selection.version, selection.models_version,
                                                       selection.pwrcabs_version, download_step, download_progress,
                                                       worker_end, verify_zip});
        worker_thread.detach();
        busy = true;
    } catch (const std::system_error&) {
        // No thread could be started: nothing runs, and the panel stays ready.
        operation_status = download_failed(selection);
    }
}

void finish_install() {
    const Selection selection = current_selection();
    install_failure.clear();
    worker_end.store(WorkerEnd::Running, std::memory_order_release);
    try {
        worker_thread = std::thread(run_install_step, selection, destination_folder);
        worker_thread.detach();
    } catch (const std::system_error&) {
        // No thread could be started: the step runs here, with the window still.
        run_install_step(selection, destination_folder);
    }
}

void wait_for_install_step() {
    if (!busy || !downloads_finished) return;
    while (worker_end.load(std::memory_order_acquire) == WorkerEnd::Running) {
        std::this_thread::sleep_for(END_POLL_INTERVAL);
    }
}

void draw_install_panel() {
    if (!product_and_version_chosen()) return;
    const Selection selection = current_selection();
    const std::string folder = product_folder(destination_folder, selection.product);
    // A name whose first word cannot name a folder is never acted on.
    if (folder.empty()) return;
    const bool product_installed = folder_exists(folder);
    const bool was_busy = busy;
    if (!was_busy) draw_warning_lines();
    if (was_busy && !(downloads_finished ? follow_install_step(selection) : follow_downloads(selection))) return;
    if (product_installed) swap_gui_skin(folder, selection.product);
    if (ImGui::Button(product_installed ? "UPDATE" : "INSTALL", FULL_WIDTH)) start_install();
}
