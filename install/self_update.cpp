#include "self_update.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <imgui.h>

#include "app_state.h"
#include "downloads.h"
#include "extraction.h"
#include "frame.h"
#include "layout.h"
#include "platform.h"
#include "zip_archive.h"

namespace fs = std::filesystem;

namespace {

const char DOWNLOADING_TEXT[] = "Downloading latest version of Vornel...";
const char OFFER_TEXT[] = "A newer version of Vornel has been detected...";
const char UPDATE_BUTTON[] = "UPDATE AND RESTART";
const char DOWNLOAD_FAILED_TEXT[] = "Download of the update failed";
const char MOVED_PREFIX[] = "tmp";

// Moved aside in this order, all relative to the working folder.
const char* const UPDATE_REPLACED_FILES[] = {PROGRAM_FILE_NAME, "sky.png", "Norvalinth.png", "font.TTF"};

// The extracted program in the working folder: a name without a folder
// would be searched for elsewhere, or not at all.
const std::string NEW_PROGRAM = std::string(".") + PATH_SEPARATOR + PROGRAM_FILE_NAME;

std::string moved_name(const std::string& name) {
    return MOVED_PREFIX + name;
}

std::string update_failed(const std::string& version) {
    return "Update to " + version + " failed";
}

void report(const std::exception& error) {
    std::fprintf(stderr, "Self-update: %s\n", error.what());
}

bool holds_program_at_root(const std::string& zip_path) {
    ZipArchive archive(zip_path);
    for (size_t i = 0; i < archive.count(); ++i) {
        if (archive.entry(i).name == PROGRAM_FILE_NAME) return true;
    }
    return false;
}

// The package is downloaded code: it must read back whole, with safe names,
// and bring the program that will be started, before anything is moved.
bool package_is_usable(const std::string& version) {
    try {
        const std::string zip_path = downloaded_zip_path(update_zip_name(version));
        return verify_zip(zip_path) && holds_program_at_root(zip_path);
    } catch (const std::exception& error) {
        report(error);
        return false;
    }
}

// Stops at the first rename that fails; moved holds the names moved so far.
void move_aside(std::vector<std::string>& moved) {
    for (const char* name : UPDATE_REPLACED_FILES) {
        fs::rename(name, moved_name(name));
        moved.push_back(name);
    }
}

// Whatever the extraction wrote under a moved name goes, then the old file
// comes back, so the installation still starts.
void put_back(const std::vector<std::string>& moved) {
    for (auto name = moved.rbegin(); name != moved.rend(); ++name) {
        std::error_code error;
        fs::remove_all(*name, error);
        fs::rename(moved_name(*name), *name, error);
        if (error) report(fs::filesystem_error("rename", moved_name(*name), *name, error));
    }
}

// Returns only when the new program is not running; the old files are then
// back in place.
void replace_and_restart(const std::string& version) {
    std::vector<std::string> moved;
    moved.reserve(std::size(UPDATE_REPLACED_FILES));
    try {
        move_aside(moved);
        if (install_update_package(version, "") && start_program(NEW_PROGRAM)) std::exit(0);
    } catch (const std::exception& error) {
        report(error);
    }
    put_back(moved);
}

void apply_update() {
    const std::string version = latest_version;
    if (package_is_usable(version)) replace_and_restart(version);
    update_step_done = true;
    operation_status = update_failed(version);
}

void start_update_download() {
    const std::string version = latest_version;
    downloads_finished = false;
    update_step_done = false;
    operation_status.clear();
    // Before the worker exists, so that the previous transfer's fraction and
    // end never pass for this one's.
    download_progress.store(0.0, std::memory_order_release);
    worker_end.store(WorkerEnd::Running, std::memory_order_release);
    try {
        worker_thread = std::thread(download_update_package, UpdateDownloadJob{version, download_progress, worker_end});
        worker_thread.detach();
        busy = true;
    } catch (const std::system_error& error) {
        report(error);
        operation_status = DOWNLOAD_FAILED_TEXT;
    }
}

// While busy: true, with the progress drawn, until the worker has reported
// its end. Only that report counts: the fraction reaches 1 before the
// package is closed, and never for a failed or length-less download.
bool download_running() {
    const WorkerEnd end = worker_end.load(std::memory_order_acquire);
    if (end == WorkerEnd::Running) {
        ImGui::TextUnformatted(DOWNLOADING_TEXT);
        ImGui::ProgressBar(get_download_progress(), FULL_WIDTH);
        return true;
    }
    busy = false;
    if (end == WorkerEnd::Succeeded) {
        downloads_finished = true;
    } else {
        operation_status = DOWNLOAD_FAILED_TEXT;
    }
    return false;
}

}  // namespace

void draw_update_panel() {
    if (busy && download_running()) return;
    ImGui::TextUnformatted(OFFER_TEXT);
    if (downloads_finished && !update_step_done) apply_update();
    // The frame has no status line in update mode, and its height has room
    // for two rows only: the last attempt's failure goes on the offer's line.
    if (!operation_status.empty()) {
        ImGui::SameLine();
        ImGui::TextUnformatted(operation_status.c_str(), operation_status.c_str() + operation_status.size());
    }
    if (ImGui::Button(UPDATE_BUTTON, FULL_WIDTH)) start_update_download();
}

void remove_update_leftovers() {
    for (const char* name : UPDATE_REPLACED_FILES) {
        try {
            fs::remove(moved_name(name));
        } catch (const std::exception& error) {
            report(error);
        }
    }
}
