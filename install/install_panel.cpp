#include "install_panel.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <imgui.h>

#include "app_state.h"
#include "downloads.h"
#include "full_width.h"
#include "install_failure.h"
#include "layout.h"
#include "platform.h"
#include "skin_swap.h"
#include "staged_install.h"
#include "text.h"

namespace fs = std::filesystem;

namespace {

const char WARNING_LINE[] = "CLOSE YOUR DAW BEFORE PROCEEDING";

// The outcome of the worker, empty on success: written by its thread before
// it stores its end in worker_end, read by the GUI thread only after it has
// seen that end.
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

// The zips of the worker's downloads, in their order.
std::vector<std::string> downloaded_zips(const Selection& selection) {
    std::vector<std::string> zips;
    for (const VersionPackage& package : packages_of(selection)) {
        zips.push_back(downloaded_zip_path(package_zip_name(first_word(selection.product), package.version, package.kind)));
    }
    return zips;
}

// The installation step after complete downloads (staged_install.h): the
// reason of a failure, empty on success.
std::string finish_install(const Selection& selection, const std::string& destination) {
    try {
        install_product_packages(selection.product, downloaded_zips(selection), destination, worker_stop);
        return "";
    } catch (const std::exception& error) {
        return installation_failed(selection) + ": " + failure_reason(error);
    } catch (...) {
        return installation_failed(selection);
    }
}

// The worker: the downloads, then the installation step on the same thread
// once every package has arrived. Its outcome reaches the GUI thread through
// install_failure, written before its end is stored.
void run_install_worker(Selection selection, std::string destination) {
    std::atomic<WorkerEnd> downloads_end{WorkerEnd::Running};
    download_product_packages(PackageDownloadJob{selection.product, selection.version, selection.models_version,
                                                 selection.pwrcabs_version, download_step, download_progress,
                                                 downloads_end, worker_stop});
    install_failure = downloads_end.load() == WorkerEnd::Succeeded ? finish_install(selection, destination)
                                                                    : download_failed(selection);
    if (!install_failure.empty()) std::fprintf(stderr, "%s\n", install_failure.c_str());
    worker_end.store(install_failure.empty() ? WorkerEnd::Succeeded : WorkerEnd::Failed, std::memory_order_release);
}

// While the worker runs: the progress of its downloads, then the
// installation's line once every package has arrived; false until the
// worker has signalled its end. A counter at its total is not the end: the
// installation follows, and the screens that make requests come back as
// soon as busy is cleared.
bool follow_worker(const Selection& selection) {
    const WorkerEnd end = worker_end.load(std::memory_order_acquire);
    const int32_t step = download_step.load(std::memory_order_acquire);
    if (step == install_step_total(selection)) downloads_finished = true;
    if (end == WorkerEnd::Running) {
        if (downloads_finished) {
            draw_plain_text(installing_line(selection));
        } else {
            draw_progress(selection, step);
        }
        return false;
    }
    busy = false;
    install_step_done = downloads_finished;
    if (!install_failure.empty()) operation_status = install_failure;
    return true;
}

// Why the click must not start the downloads; empty when it may.
std::string refusal_of(const Selection& selection) {
    if (!versions_fit_file_names(packages_of(selection))) return "the version cannot be part of a file name";
    try {
        refuse_install_paths_too_long(destination_folder, selection.product);
    } catch (const std::exception& error) {
        return failure_reason(error);
    }
    return "";
}

}  // namespace

void start_install() {
    const Selection selection = current_selection();
    if (const std::string refusal = refusal_of(selection); !refusal.empty()) {
        operation_status = installation_failed(selection) + ": " + refusal;
        std::fprintf(stderr, "%s\n", operation_status.c_str());
        return;
    }
    install_step_done = false;
    // Before the worker exists, so that the previous run's count never
    // passes for this run's.
    download_step.store(0, std::memory_order_release);
    install_failure.clear();
    try {
        start_worker([selection, destination = destination_folder] { run_install_worker(selection, destination); });
    } catch (const std::system_error&) {
        // No thread could be started: nothing runs, and the panel stays ready.
        operation_status = download_failed(selection);
    }
}

void draw_install_panel() {
    if (!product_and_version_chosen()) return;
    const Selection selection = current_selection();
    const std::string folder = product_folder(destination_folder, selection.product);
    // A name whose first word cannot name a folder is never acted on.
    if (folder.empty()) {
        ImGui::TextUnformatted(NO_FOLDER_NAME_LINE);
        return;
    }
    const bool product_installed = folder_exists(folder);
    const bool was_busy = busy;
    if (!was_busy) draw_warning_lines();
    if (was_busy && !follow_worker(selection)) return;
    if (product_installed) swap_gui_skin(folder, selection.product);
    if (ImGui::Button(product_installed ? "UPDATE" : "INSTALL", FULL_WIDTH)) start_install();
}
