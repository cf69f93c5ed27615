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
#include "install_plan.h"
#include "layout.h"
#include "platform.h"
#include "skin_swap.h"
#include "staged_install.h"

namespace fs = std::filesystem;

namespace {

const char WARNING_LINE[] = "CLOSE YOUR DAW BEFORE PROCEEDING";

// The outcome of the worker, empty on success: written by its thread before
// it stores its end in worker_end, read by the GUI thread only after it has
// seen that end.
std::string install_failure;

// The install that the last click started, as it worked it out: the
// frames that follow its worker draw from it.
InstallPlan started_install;

std::string text_or_empty(const std::string* text) {
    return text ? *text : std::string();
}

InstallPlan plan_of_selection() {
    return plan_install(text_or_empty(selected_product), text_or_empty(selected_version),
                        text_or_empty(selected_models_version), text_or_empty(selected_pwrcabs_version));
}

int32_t install_step_total(const InstallPlan& plan) {
    return static_cast<int32_t>(plan.packages.size());
}

std::string package_label(const std::string& kind) {
    if (kind == "models") return "Models";
    if (kind == "pwrcabs") return "PwrCabs";
    return "Product";
}

// The package being downloaded and its place in the count, e.g. " Models (2/3)".
// A counter at its total while the worker has not yet signalled its end
// still names the last package.
std::string step_label(const InstallPlan& plan, int32_t step) {
    const std::vector<PlannedPackage>& packages = plan.packages;
    if (packages.empty()) return "";
    const size_t index = std::min(static_cast<size_t>(std::max(step, 0)), packages.size() - 1);
    return " " + package_label(packages[index].kind) + " (" + std::to_string(index + 1) + "/" +
           std::to_string(packages.size()) + ")";
}

std::string installation_failed(const InstallPlan& plan) {
    return "Installation of " + plan.product + " " + plan.version + " failed";
}

std::string download_failed(const InstallPlan& plan) {
    return "Download of " + plan.product + " " + plan.version + " failed";
}

std::string installing_line(const InstallPlan& plan) {
    return "Installing " + plan.product + " " + plan.version + "...";
}

void draw_plain_text(const std::string& text) {
    ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
}

// A folder that cannot be queried reads as not installed here; the clean-up
// of an install meets the same failure and reports it.
bool exists_ignoring_errors(const std::string& folder) {
    std::error_code ignored;
    return fs::exists(narrow_to_path(folder), ignored);
}

void draw_warning_lines() {
    ImGui::TextUnformatted("");
    ImGui::TextUnformatted(WARNING_LINE);
}

void draw_progress(const InstallPlan& plan, int32_t step) {
    draw_plain_text("Downloading " + plan.product + " " + plan.version + " installation files... " +
                    step_label(plan, step));
    ImGui::ProgressBar(get_download_progress(), FULL_WIDTH);
}

// The installation step after complete downloads (staged_install.h): the
// reason of a failure, empty on success.
std::string finish_install(const InstallPlan& plan, const std::string& destination) {
    try {
        install_product_packages(plan.product, zip_paths(plan), destination, worker_stop);
        return "";
    } catch (const std::exception& error) {
        return installation_failed(plan) + ": " + failure_reason(error);
    } catch (...) {
        return installation_failed(plan);
    }
}

// The worker: the downloads, then the installation step on the same thread
// once every package has arrived. Its outcome reaches the GUI thread through
// install_failure, written before its end is stored.
void run_install_worker(const InstallPlan& plan, const std::string& destination) {
    std::atomic<WorkerEnd> downloads_end{WorkerEnd::Running};
    download_product_packages(
        PackageDownloadJob{package_downloads(plan), download_step, download_progress, downloads_end, worker_stop});
    install_failure = downloads_end.load() == WorkerEnd::Succeeded ? finish_install(plan, destination)
                                                                    : download_failed(plan);
    if (!install_failure.empty()) std::fprintf(stderr, "%s\n", install_failure.c_str());
    worker_end.store(install_failure.empty() ? WorkerEnd::Succeeded : WorkerEnd::Failed, std::memory_order_release);
}

// While the worker runs: the progress of its downloads, then the
// installation's line once every package has arrived; false until the
// worker has signalled its end. A counter at its total is not the end: the
// installation follows, and the screens that make requests come back as
// soon as busy is cleared.
bool follow_worker(const InstallPlan& plan) {
    const WorkerEnd end = worker_end.load(std::memory_order_acquire);
    const int32_t step = download_step.load(std::memory_order_acquire);
    if (step == install_step_total(plan)) downloads_finished = true;
    if (end == WorkerEnd::Running) {
        if (downloads_finished) {
            draw_plain_text(installing_line(plan));
        } else {
            draw_progress(plan, step);
        }
        return false;
    }
    busy = false;
    install_step_done = downloads_finished;
    if (!install_failure.empty()) operation_status = install_failure;
    return true;
}

// Why the click must not start the downloads; empty when it may.
std::string refusal_of(const InstallPlan& plan) {
    if (!versions_fit_file_names(plan)) return "the version cannot be part of a file name";
    try {
        refuse_install_paths_too_long(destination_folder, plan.product);
    } catch (const std::exception& error) {
        return failure_reason(error);
    }
    return "";
}

}  // namespace

void start_install() {
    const InstallPlan plan = plan_of_selection();
    if (const std::string refusal = refusal_of(plan); !refusal.empty()) {
        operation_status = installation_failed(plan) + ": " + refusal;
        std::fprintf(stderr, "%s\n", operation_status.c_str());
        return;
    }
    install_step_done = false;
    // Before the worker exists, so that the previous run's count never
    // passes for this run's.
    download_step.store(0, std::memory_order_release);
    install_failure.clear();
    started_install = plan;
    try {
        start_worker([plan, destination = destination_folder] { run_install_worker(plan, destination); });
    } catch (const std::system_error&) {
        // No thread could be started: nothing runs, and the panel stays ready.
        operation_status = download_failed(plan);
    }
}

void draw_install_panel() {
    if (!product_and_version_chosen()) return;
    const std::string folder = product_folder(destination_folder, *selected_product);
    // A name whose first word cannot name a folder is never acted on.
    if (folder.empty()) {
        ImGui::TextUnformatted(NO_FOLDER_NAME_LINE);
        return;
    }
    const bool product_installed = exists_ignoring_errors(folder);
    const bool was_busy = busy;
    if (!was_busy) draw_warning_lines();
    if (was_busy && !follow_worker(started_install)) return;
    if (product_installed) swap_gui_skin(folder, *selected_product);
    if (ImGui::Button(product_installed ? "UPDATE" : "INSTALL", FULL_WIDTH)) start_install();
}
