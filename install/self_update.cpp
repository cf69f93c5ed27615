#include "self_update.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <imgui.h>

#include "app_state.h"
#include "downloads.h"
#include "extraction.h"
#include "full_width.h"
#include "layout.h"
#include "long_text.h"
#include "platform.h"
#include "program_release.h"
#include "zip_archive.h"

namespace fs = std::filesystem;

// The new program's start-up includes a server request that can take a minute.
std::chrono::milliseconds update_start_limit = std::chrono::seconds(90);

void (*before_update_extraction)() = nullptr;

namespace {

const char DOWNLOADING_TEXT[] = "Downloading latest version of Vornel...";
const char OFFER_TEXT[] = "A newer version of Vornel has been detected...";
const char UPDATE_BUTTON[] = "UPDATE AND RESTART";
const char DOWNLOAD_FAILED_TEXT[] = "Download of the update failed";
const char MOVED_PREFIX[] = "tmp";
constexpr int PUT_BACK_ATTEMPTS = 5;
constexpr auto PUT_BACK_RETRY_DELAY = std::chrono::milliseconds(100);
constexpr auto SETTLE_POLL_INTERVAL = std::chrono::milliseconds(20);
constexpr auto LEFTOVER_RETRY_LIMIT = std::chrono::seconds(3);
constexpr auto LEFTOVER_RETRY_DELAY = std::chrono::milliseconds(50);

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

// Removes what an update left under the "tmp" names; gives the failures.
std::vector<fs::filesystem_error> remove_leftovers_once(bool& removed_any) {
    std::vector<fs::filesystem_error> failures;
    for (const char* name : PROGRAM_FILES) {
        std::error_code error;
        if (fs::remove(moved_name(name), error)) removed_any = true;
        if (error) failures.emplace_back("remove", moved_name(name), error);
    }
    return failures;
}

// One update from the first file moved aside until the new program runs or
// everything is as it was.
struct Attempt {
    std::string version;
    // The replaced files that are under their "tmp" names now.
    std::vector<std::string> moved;
    // What the extraction creates besides the replaced files: for each entry,
    // the first folder or file of its path that did not exist before, in
    // UTF-8 as the entries' names are.
    std::vector<std::string> created;
    StartedProgram program;
    std::chrono::steady_clock::time_point deadline;
};

// The attempt whose new program was started and has not yet shown that it runs.
std::optional<Attempt> starting;

// The parts of a stored name as the file system reads them: either
// separator splits, and empty and "." parts name nothing.
std::vector<std::string> name_parts(const std::string& name) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : name + '/') {
        if (c != '/' && c != PATH_SEPARATOR) {
            part += c;
            continue;
        }
        if (!part.empty() && part != ".") parts.push_back(part);
        part.clear();
    }
    return parts;
}

// A name as a file system compares it that ignores case and drops trailing
// dots and spaces (Windows').
std::string name_key(std::string name) {
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// An entry that would land on a moved old file, or make a folder of a
// replaced file's name, which the put-back could not rename over.
bool collides_with_update_files(const std::string& entry_name) {
    const std::vector<std::string> parts = name_parts(entry_name);
    if (parts.empty()) return false;
    const std::string key = name_key(parts.front());
    const bool makes_folder = parts.size() > 1 || is_folder_entry(entry_name);
    for (const char* name : PROGRAM_FILES) {
        if (key == name_key(moved_name(name))) return true;
        if (makes_folder && key == name_key(name)) return true;
    }
    return false;
}

// The package is downloaded code: it must read back whole, with safe names,
// bring the program that will be started, and leave the moved files alone,
// before anything is moved.
bool read_usable_package(const std::string& version, std::vector<std::string>& names) {
    try {
        const std::string zip_path = update_zip_path(version);
        if (!verify_zip(zip_path)) return false;
        ZipArchive archive(zip_path);
        for (size_t i = 0; i < archive.count(); ++i) names.push_back(archive.entry(i).name);
    } catch (const std::exception& error) {
        report(error);
        return false;
    }
    const bool holds_program = std::find(names.begin(), names.end(), PROGRAM_FILE_NAME) != names.end();
    return holds_program && std::none_of(names.begin(), names.end(), collides_with_update_files);
}

// Taken before anything is moved, so that a failed update can remove
// exactly what it made, and nothing that was there before.
std::vector<std::string> paths_to_be_created(const std::vector<std::string>& names) {
    std::set<std::string> created;
    for (const std::string& name : names) {
        std::string path;
        for (const std::string& part : name_parts(name)) {
            path += part;
            std::error_code ignored;
            if (!fs::exists(fs::symlink_status(utf8_to_path(path), ignored))) {
                created.insert(path);
                break;
            }
            path += PATH_SEPARATOR;
        }
    }
    return std::vector<std::string>(created.begin(), created.end());
}

// Windows reaches a file by more names than one (short names, streams): once
// the files are moved, the file system itself tells whether an entry would
// land on one of them.
bool lands_on_moved_file(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        const std::vector<std::string> parts = name_parts(name);
        if (parts.empty()) continue;
        for (const char* replaced : PROGRAM_FILES) {
            std::error_code ignored;
            if (fs::equivalent(utf8_to_path(parts.front()), moved_name(replaced), ignored)) return true;
        }
    }
    return false;
}

// Stops at the first rename that fails; moved holds the names moved so far.
void move_aside(std::vector<std::string>& moved) {
    for (const char* name : PROGRAM_FILES) {
        fs::rename(name, moved_name(name));
        moved.push_back(name);
    }
}

// The old file goes back over whatever the update put under its name, so
// that some file is under the live name at every moment. A file that the
// ended program still holds for a moment (Windows) gets a few more tries.
void put_back(const std::string& name) {
    std::error_code error;
    for (int attempt = 1;; ++attempt) {
        fs::rename(moved_name(name), name, error);
        if (!error || attempt == PUT_BACK_ATTEMPTS || error == std::errc::no_such_file_or_directory) break;
        std::this_thread::sleep_for(PUT_BACK_RETRY_DELAY);
    }
    if (error) report(fs::filesystem_error("rename", moved_name(name), name, error));
}

void undo(Attempt& attempt) {
    for (auto name = attempt.moved.rbegin(); name != attempt.moved.rend(); ++name) put_back(*name);
    for (const std::string& path : attempt.created) {
        std::error_code error;
        fs::remove_all(utf8_to_path(path), error);
        if (error) report(fs::filesystem_error("remove_all", utf8_to_path(path), error));
    }
}

void fail(Attempt& attempt) {
    undo(attempt);
    update_step_done = true;
    operation_status = update_failed(attempt.version);
}

// A moved file gone: the new program has reached the clean-up at the end of
// its start-up, so it runs.
bool new_program_runs() {
    for (const char* name : PROGRAM_FILES) {
        std::error_code ignored;
        if (!fs::exists(fs::symlink_status(moved_name(name), ignored))) return true;
    }
    return false;
}

// Ends the process once the new program runs; puts the old files back when
// it ends first or takes too long.
void watch_new_program() {
    Attempt& attempt = *starting;
    // Its end is taken first: a program that cleaned up and then ended has run.
    const bool ended = program_has_ended(attempt.program);
    if (new_program_runs()) std::exit(0);
    if (!ended && std::chrono::steady_clock::now() < attempt.deadline) return;
    std::fprintf(stderr, "Self-update: the new program %s\n", ended ? "ended while starting" : "did not start in time");
    stop_program(attempt.program);
    fail(attempt);
    starting.reset();
}

bool extract_update(const std::string& version) {
    if (before_update_extraction) before_update_extraction();
    return install_update_package(version, "");
}

void apply_update() {
    Attempt attempt;
    attempt.version = latest_version;
    std::vector<std::string> names;
    if (!read_usable_package(attempt.version, names)) return fail(attempt);
    attempt.created = paths_to_be_created(names);
    try {
        move_aside(attempt.moved);
        if (!lands_on_moved_file(names) && extract_update(attempt.version) &&
            start_program(NEW_PROGRAM, attempt.program)) {
            attempt.deadline = std::chrono::steady_clock::now() + update_start_limit;
            starting = std::move(attempt);
            return;
        }
    } catch (const std::exception& error) {
        report(error);
    }
    fail(attempt);
}

void start_update_download() {
    const UpdateDownloadJob job{update_zip_name(latest_version), download_progress, worker_end, worker_stop};
    update_step_done = false;
    // Before the worker exists, so that the previous transfer's fraction
    // never passes for this one's.
    download_progress.store(0.0, std::memory_order_release);
    try {
        start_worker([job] { download_update_package(job); });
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
    if (downloads_finished && !update_step_done && !starting) apply_update();
    if (starting) watch_new_program();
    // No button while the old files are moved aside.
    if (starting) return;
    // The frame has no status line in update mode, and its height has room
    // for two rows only: the last attempt's failure goes on the offer's line.
    if (!operation_status.empty()) {
        ImGui::SameLine();
        draw_long_text(operation_status, ImGui::GetFrameHeightWithSpacing());
    }
    if (ImGui::Button(UPDATE_BUTTON, FULL_WIDTH)) start_update_download();
}

void settle_update() {
    while (starting) {
        watch_new_program();
        std::this_thread::sleep_for(SETTLE_POLL_INTERVAL);
    }
}

void remove_update_leftovers() {
    bool removed_any = false;
    std::vector<fs::filesystem_error> failures = remove_leftovers_once(removed_any);
    // Right after an update on Windows the old program still runs for a
    // moment, and a running program's file cannot be removed: it ends as soon
    // as it sees the other leftovers gone.
    const auto deadline = std::chrono::steady_clock::now() + LEFTOVER_RETRY_LIMIT;
    while (!failures.empty() && removed_any && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(LEFTOVER_RETRY_DELAY);
        failures = remove_leftovers_once(removed_any);
    }
    for (const fs::filesystem_error& failure : failures) report(failure);
}
