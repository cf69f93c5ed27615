#include "install_panel.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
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

// While busy: draws the progress and gives false until the worker has
// signalled its end. A counter at its total is not enough: the worker's last
// call into the HTTP library comes after its last raise, and the screens
// that make requests come back as soon as busy is cleared.
bool follow_worker(const Selection& selection) {
    const WorkerEnd end = worker_end.load(std::memory_order_acquire);
    const int32_t step = download_step.load(std::memory_order_acquire);
    if (end == WorkerEnd::Running) {
        draw_progress(selection, step);
        return false;
    }
    busy = false;
    if (end == WorkerEnd::Succeeded && step == install_step_total(selection)) {
        downloads_finished = true;
    } else {
        operation_status = download_failed(selection);
    }
    return true;
}

// False when a package is broken or cannot be extracted; a package that
// fails the check costs the user nothing of the installed version.
bool install_selection(const Selection& selection) {
    if (!verify_product_packages(selection.product, selection.version, selection.models_version,
                                 selection.pwrcabs_version)) {
        return false;
    }
    // The default destination often does not exist before the first install.
    if (!destination_folder.empty()) fs::create_directories(narrow_to_path(destination_folder));
    clear_product_folder_keep_presets(selection.product, destination_folder);
    return install_product_packages(selection.product, selection.version, selection.models_version,
                                    selection.pwrcabs_version, destination_folder);
}

}  // namespace

void start_install() {
    const Selection selection = current_selection();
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
                                                       selection.pwrcabs_version, download_step});
        worker_thread.detach();
        busy = true;
    } catch (const std::system_error&) {
        // No thread could be started: nothing runs, and the panel stays ready.
        operation_status = download_failed(selection);
    }
}

void finish_install() {
    const Selection selection = current_selection();
    try {
        if (!install_selection(selection)) operation_status = installation_failed(selection);
    } catch (const std::exception& error) {
        operation_status = installation_failed(selection) + ": " + error.what();
    }
    install_step_done = true;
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
    if (was_busy && !follow_worker(selection)) return;
    if (downloads_finished && !install_step_done) finish_install();
    if (product_installed) swap_gui_skin(folder, selection.product);
    if (ImGui::Button(product_installed ? "UPDATE" : "INSTALL", FULL_WIDTH)) start_install();
}
