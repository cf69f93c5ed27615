// The update panel through real frames, against the local server, in a
// working folder of its own.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "app_state.h"
#include "dev_server.h"
#include "dev_server_fixture.h"
#include "folder_snapshot.h"
#include "layout.h"
#include "platform.h"
#include "screen_harness.h"
#include "screen_recorder.h"
#include "startup.h"
#include "wait_until.h"
#include "working_folder.h"
#include "zip_writer.h"

namespace fs = std::filesystem;

namespace {

// Described items of a frame, the banner left out: "text: ...", "button: ...", "bar: <overlay>".
std::vector<std::string> describe(const std::vector<ScreenItem>& items) {
    std::vector<std::string> described;
    for (const ScreenItem& item : items) {
        switch (item.kind) {
            case ItemKind::Image: break;
            case ItemKind::Text: described.push_back("text: " + item.text); break;
            case ItemKind::Button: described.push_back("button: " + item.label); break;
            case ItemKind::ProgressBar: described.push_back("bar: " + item.text); break;
            default: described.push_back("other: " + item.label); break;
        }
    }
    return described;
}

int extraction_calls = 0;
// What the frame had drawn when the extraction started.
std::vector<std::string> items_before_extraction;

}  // namespace

// The extraction still runs; the test only sees when.
extern "C" bool __real__Z22install_update_packageNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES4_(
    std::string version, std::string target);
extern "C" bool __wrap__Z22install_update_packageNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES4_(
    std::string version, std::string target) {
    ++extraction_calls;
    items_before_extraction = describe(recorded_items());
    return __real__Z22install_update_packageNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES4_(
        std::move(version), std::move(target));
}

namespace {

const char NEW_VERSION[] = "1.5.0";
const char UPDATE_BUTTON[] = "UPDATE AND RESTART";
const std::string PROGRAM = PROGRAM_FILE_NAME;

const std::vector<std::string> OFFERED = {"text: A newer version of Vornel has been detected...",
                                          "button: UPDATE AND RESTART"};
const std::vector<std::string> DOWNLOADING = {"text: Downloading latest version of Vornel...", "bar: "};

std::vector<std::string> offered_after(const std::string& failure) {
    return {OFFERED[0], "text: " + failure, OFFERED[1]};
}
const std::vector<std::string> DOWNLOAD_FAILED = offered_after("Download of the update failed");
const std::vector<std::string> UPDATE_FAILED = offered_after("Update to 1.5.0 failed");

// The child's status when its frame returned instead of ending the process.
constexpr int FRAME_RETURNED = 3;

const FolderSnapshot OLD_FILES = {
    {PROGRAM, "old program\n"}, {"sky.png", "old sky"}, {"Norvalinth.png", "old icon"}, {"font.TTF", "old font"}};

// The new program shows that it ran, and where, by a marker that appears whole.
const char NEW_PROGRAM[] = "#!/bin/sh\npwd > started.part && mv started.part started\n";
const char NOT_A_PROGRAM[] = "neither a script nor a binary\n";

const std::vector<ZipEntry> NEW_FILES = {{PROGRAM, NEW_PROGRAM, ZipMethod::Stored},
                                         {"sky.png", "new sky", ZipMethod::Deflate},
                                         {"Norvalinth.png", "new icon", ZipMethod::Bzip2},
                                         {"font.TTF", "new font", ZipMethod::Lzma}};

std::vector<ZipEntry> new_files_with(const std::string& program) {
    std::vector<ZipEntry> entries = NEW_FILES;
    entries[0].data = program;
    return entries;
}

std::vector<ZipEntry> new_files_and(const ZipEntry& extra) {
    std::vector<ZipEntry> entries = NEW_FILES;
    entries.push_back(extra);
    return entries;
}

std::vector<ZipEntry> new_files_without_program() {
    return std::vector<ZipEntry>(NEW_FILES.begin() + 1, NEW_FILES.end());
}

std::vector<ZipEntry> new_files_with_program_in_folder() {
    std::vector<ZipEntry> entries = NEW_FILES;
    entries[0].name = "bin/" + PROGRAM;
    return entries;
}

bool worker_has_ended() {
    return worker_end.load(std::memory_order_acquire) != WorkerEnd::Running;
}

// A frame that ended the process would pass for a successful test: only the
// child that runs the update's last frame may end inside a test.
bool exit_allowed = true;

void refuse_exit_inside_test() {
    if (exit_allowed) return;
    std::fputs("The process ended inside a test\n", stderr);
    _exit(1);
}

void guard_against_exit() {
    static const bool registered = std::atexit(refuse_exit_inside_test) == 0;
    ASSERT_TRUE(registered);
    exit_allowed = false;
}

class UpdatePanelTest : public DevServerTest {
protected:
    void SetUp() override {
        DevServerTest::SetUp();
        guard_against_exit();
        reset_work_folder();
        extraction_calls = 0;
        items_before_extraction.clear();
        busy = false;
        downloads_finished = false;
        update_step_done = false;
        operation_status.clear();
        download_progress.store(0.0);
        worker_end.store(WorkerEnd::Succeeded);
        latest_version = NEW_VERSION;
        main_values.latest_version_reply = std::string(NEW_VERSION) + ",1\n";
        main_values.server_ok = true;
        screen_ = std::make_unique<ScreenHarness>(1.0f);
        screen_->run_frames();
    }

    void TearDown() override {
        // Stopping the server releases a stalled transfer, so a worker ends.
        DevServerTest::TearDown();
        if (busy) {
            EXPECT_TRUE(wait_until(worker_has_ended));
        }
        screen_.reset();
        exit_allowed = true;
    }

    void reset_work_folder() {
        for (const auto& item : fs::directory_iterator(work_.path())) fs::remove_all(item.path());
        for (const auto& [name, content] : OLD_FILES) write_file(work_.path() / name, content);
    }

    static std::string update_path() {
        return std::string("/wp-content/uploads/vornel/") + update_zip_name(NEW_VERSION);
    }

    fs::path downloaded_package() const {
        return downloads() / update_zip_name(NEW_VERSION);
    }

    fs::path served_file() const {
        return packages_.path() / "update.zip";
    }

    void serve_package(const std::vector<ZipEntry>& entries) {
        write_zip(served_file(), entries);
        serve_file(update_path(), served_file());
    }

    void serve_bytes(const std::string& bytes) {
        write_file(served_file(), bytes);
        serve_file(update_path(), served_file());
    }

    // Frames until the panel has taken the worker's end; the last one is
    // the frame that took it.
    bool run_until_download_ends() {
        return wait_until([this] {
            screen_->run_frames();
            return !busy;
        });
    }

    std::vector<std::string> shown() const {
        return describe(screen_->items());
    }

    // What a width of -1 gives: up to one pixel short of the content's right edge.
    float full_width() const {
        return screen_->gui_window_size().x - 2.0f * ImGui::GetStyle().WindowPadding.x - 1.0f;
    }

    float width_of(ItemKind kind, const std::string& label) const {
        const ScreenItem* item = screen_->find(kind, label);
        return item ? item->max.x - item->min.x : 0.0f;
    }

    // The frame that ends the process runs in a child, whose status tells how
    // it ended. The server is stopped first, so that no thread of it is copied.
    int run_last_frame_in_child() {
        stop_dev_server();
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            exit_allowed = true;
            screen_->run_frames();
            _exit(FRAME_RETURNED);
        }
        int status = -1;
        if (child < 0 || waitpid(child, &status, 0) != child) ADD_FAILURE() << "no child process";
        return status;
    }

    ScopedWorkingFolder work_;
    TempFolder packages_;
    std::unique_ptr<ScreenHarness> screen_;
};

TEST_F(UpdatePanelTest, FirstFrameOffersOnlyTheUpdate) {
    EXPECT_EQ(shown(), OFFERED);
    EXPECT_FLOAT_EQ(width_of(ItemKind::Button, UPDATE_BUTTON), full_width());
    EXPECT_FALSE(busy);
    EXPECT_EQ(snapshot_folder(work_.path()), OLD_FILES);
}

TEST_F(UpdatePanelTest, AfterTheClickOnlyTheDownloadShows) {
    // The worker stays at its transfer until the server stops: the stall
    // limit is the program's own, far longer than the test.
    serve_package(NEW_FILES);
    set_dev_fault(update_path(), DevFault::Stall);
    screen_->click(UPDATE_BUTTON);
    EXPECT_TRUE(busy);
    screen_->run_frames(3);
    EXPECT_EQ(shown(), DOWNLOADING);
    EXPECT_FLOAT_EQ(width_of(ItemKind::ProgressBar, ""), full_width());
    EXPECT_EQ(extraction_calls, 0);
}

TEST_F(UpdatePanelTest, TheFractionAloneNeverEndsTheDownload) {
    for (double fraction : {0.0, 0.5, 0.999, 1.0}) {
        SCOPED_TRACE(fraction);
        busy = true;
        worker_end.store(WorkerEnd::Running);
        download_progress.store(fraction);
        screen_->run_frames();
        EXPECT_EQ(shown(), DOWNLOADING);
        const ScreenItem* bar = screen_->find(ItemKind::ProgressBar, "");
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->fraction, static_cast<float>(fraction));
        EXPECT_TRUE(busy);
        EXPECT_FALSE(downloads_finished);
    }
    EXPECT_EQ(extraction_calls, 0);
    busy = false;  // no worker was started
}

TEST_F(UpdatePanelTest, TheFrameThatTakesTheEndAppliesBetweenTextAndButton) {
    serve_package(new_files_with(NOT_A_PROGRAM));
    screen_->click(UPDATE_BUTTON);
    ASSERT_TRUE(run_until_download_ends());
    EXPECT_EQ(extraction_calls, 1);
    EXPECT_EQ(items_before_extraction, std::vector<std::string>{OFFERED[0]});
    EXPECT_EQ(shown(), UPDATE_FAILED);
    EXPECT_TRUE(downloads_finished);
    EXPECT_TRUE(update_step_done);

    // The failure shares the text's line, so the button keeps its place in the window.
    const ScreenItem* button = screen_->find(ItemKind::Button, UPDATE_BUTTON);
    ASSERT_NE(button, nullptr);
    EXPECT_LE(button->max.y, screen_->gui_window_pos().y + screen_->gui_window_size().y);

    // Spent: without a click nothing is tried again.
    screen_->run_frames(3);
    EXPECT_EQ(extraction_calls, 1);
    EXPECT_EQ(shown(), UPDATE_FAILED);
}

struct Delivery {
    const char* name;
    DevFault fault;
    // Where the fraction ends: a length-less reply never reaches 1.
    double final_fraction;
};

void PrintTo(const Delivery& delivery, std::ostream* out) {
    *out << delivery.name;
}

class UpdateDeliveryTest : public UpdatePanelTest, public testing::WithParamInterface<Delivery> {};

TEST_P(UpdateDeliveryTest, ReplacesTheFilesAndStartsTheNewProgram) {
    serve_package(NEW_FILES);
    set_dev_fault(update_path(), GetParam().fault);
    screen_->click(UPDATE_BUTTON);
    ASSERT_TRUE(wait_until(worker_has_ended));
    ASSERT_EQ(worker_end.load(), WorkerEnd::Succeeded);
    EXPECT_EQ(download_progress.load(), GetParam().final_fraction);

    const int status = run_last_frame_in_child();
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const fs::path marker = work_.path() / "started";
    ASSERT_TRUE(wait_until([&] { return fs::exists(marker); }));
    // The new files in place, the old ones under their "tmp" names for the
    // next start to delete, and the new program's marker.
    const FolderSnapshot expected = {{PROGRAM, NEW_PROGRAM},
                                     {"sky.png", "new sky"},
                                     {"Norvalinth.png", "new icon"},
                                     {"font.TTF", "new font"},
                                     {"tmp" + PROGRAM, "old program\n"},
                                     {"tmpsky.png", "old sky"},
                                     {"tmpNorvalinth.png", "old icon"},
                                     {"tmpfont.TTF", "old font"},
                                     {"started", fs::canonical(work_.path()).string() + "\n"}};
    EXPECT_EQ(snapshot_folder(work_.path()), expected);
    EXPECT_FALSE(fs::exists(downloaded_package()));
}

INSTANTIATE_TEST_SUITE_P(Deliveries, UpdateDeliveryTest,
                         testing::Values(Delivery{"WithLength", DevFault::None, 1.0},
                                         Delivery{"WithoutLength", DevFault::NoLength, 0.0}),
                         [](const testing::TestParamInfo<Delivery>& info) { return info.param.name; });

TEST_F(UpdatePanelTest, AFailedDownloadOffersTheUpdateAgain) {
    serve_package(NEW_FILES);
    for (DevFault fault : {DevFault::ErrorStatus, DevFault::CutShort}) {
        SCOPED_TRACE(static_cast<int>(fault));
        set_dev_fault(update_path(), fault, 404);
        screen_->click(UPDATE_BUTTON);
        ASSERT_TRUE(run_until_download_ends());
        EXPECT_EQ(shown(), DOWNLOAD_FAILED);
        EXPECT_FALSE(downloads_finished);
        EXPECT_EQ(extraction_calls, 0);
        EXPECT_EQ(snapshot_folder(work_.path()), OLD_FILES);
        EXPECT_FALSE(fs::exists(downloaded_package()));
    }
}

TEST_F(UpdatePanelTest, EveryClickDownloadsAndAppliesAgain) {
    serve_package(new_files_with(NOT_A_PROGRAM));
    set_dev_fault(update_path(), DevFault::ErrorStatus, 404);
    screen_->click(UPDATE_BUTTON);
    ASSERT_TRUE(run_until_download_ends());
    ASSERT_EQ(shown(), DOWNLOAD_FAILED);

    // The first worker's end must not pass for the second's.
    set_dev_fault(update_path(), DevFault::None);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        screen_->click(UPDATE_BUTTON);
        ASSERT_TRUE(run_until_download_ends());
        EXPECT_EQ(extraction_calls, attempt);
        EXPECT_EQ(shown(), UPDATE_FAILED);
        EXPECT_EQ(snapshot_folder(work_.path()), OLD_FILES);
    }
}

std::string with_damaged_program() {
    std::string bytes = zip_bytes(NEW_FILES);
    bytes[bytes.find(NEW_PROGRAM) + 2] ^= 0x20;
    return bytes;
}

struct UnusablePackage {
    const char* name;
    std::function<std::string()> bytes;
};

const UnusablePackage UNUSABLE_PACKAGES[] = {
    {"not a zip", [] { return std::string("<html><body>maintenance</body></html>\n"); }},
    {"cut in half", [] { std::string bytes = zip_bytes(NEW_FILES); return bytes.substr(0, bytes.size() / 2); }},
    {"program damaged", with_damaged_program},
    {"no program", [] { return zip_bytes(new_files_without_program()); }},
    {"program in a folder", [] { return zip_bytes(new_files_with_program_in_folder()); }},
    {"name leading out", [] { return zip_bytes(new_files_and({"../escaped", "x"})); }},
};

TEST_F(UpdatePanelTest, AnUnusablePackageMovesNothing) {
    for (const UnusablePackage& package : UNUSABLE_PACKAGES) {
        SCOPED_TRACE(package.name);
        serve_bytes(package.bytes());
        screen_->click(UPDATE_BUTTON);
        ASSERT_TRUE(run_until_download_ends());
        EXPECT_TRUE(downloads_finished);
        EXPECT_EQ(shown(), UPDATE_FAILED);
        EXPECT_EQ(extraction_calls, 0);
        EXPECT_EQ(snapshot_folder(work_.path()), OLD_FILES);
        EXPECT_FALSE(fs::exists(work_.path().parent_path() / "escaped"));
        EXPECT_TRUE(fs::exists(downloaded_package()));
    }
}

struct FailedAttempt {
    const char* name;
    std::vector<ZipEntry> package;
    // Puts something in the way of the update in the working folder.
    std::function<void(const fs::path&)> prepare;
    bool extracted;
};

const FailedAttempt FAILED_ATTEMPTS[] = {
    {"a file missing", NEW_FILES, [](const fs::path& work) { fs::remove(work / "Norvalinth.png"); }, false},
    {"a folder under a moved name", NEW_FILES,
     [](const fs::path& work) { write_file(work / "tmpfont.TTF" / "inside", "kept"); }, false},
    {"extraction blocked", new_files_and({"blocked/inside", "x"}),
     [](const fs::path& work) { write_file(work / "blocked", "a file where a folder should be"); }, false},
    {"program does not start", new_files_with(NOT_A_PROGRAM), [](const fs::path&) {}, true},
};

TEST_F(UpdatePanelTest, AFailedAttemptLeavesTheInstallationAsItWas) {
    for (const FailedAttempt& attempt : FAILED_ATTEMPTS) {
        SCOPED_TRACE(attempt.name);
        reset_work_folder();
        attempt.prepare(work_.path());
        const FolderSnapshot before = snapshot_folder(work_.path());
        serve_package(attempt.package);
        screen_->click(UPDATE_BUTTON);
        ASSERT_TRUE(run_until_download_ends());
        EXPECT_EQ(shown(), UPDATE_FAILED);
        EXPECT_TRUE(update_step_done);
        EXPECT_EQ(snapshot_folder(work_.path()), before);
        // The zip is deleted only by a complete extraction.
        EXPECT_EQ(fs::exists(downloaded_package()), !attempt.extracted);
    }
}

}  // namespace
