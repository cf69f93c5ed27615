// The update panel through real frames, against the local server, in a
// working folder of its own.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "app_state.h"
#include "dev_server.h"
#include "dev_server_fixture.h"
#include "folder_snapshot.h"
#include "layout.h"
#include "platform.h"
#include "program_release.h"
#include "screen_harness.h"
#include "screen_recorder.h"
#include "self_update.h"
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

void note_extraction() {
    ++extraction_calls;
    items_before_extraction = describe(recorded_items());
}

const std::string PROGRAM = PROGRAM_FILE_NAME;
const std::string MOVED_PROGRAM = "tmp" + PROGRAM;

// How many more renames of the moved program back to its name fail; a
// negative count fails all of them. Root can rename anything, so the
// failure is made here.
int failing_program_put_backs = 0;

}  // namespace

extern "C" void __real__ZNSt10filesystem6renameERKNS_7__cxx114pathES3_RSt10error_code(const fs::path& from,
                                                                                      const fs::path& to,
                                                                                      std::error_code& error);
extern "C" void __wrap__ZNSt10filesystem6renameERKNS_7__cxx114pathES3_RSt10error_code(const fs::path& from,
                                                                                      const fs::path& to,
                                                                                      std::error_code& error) {
    if (failing_program_put_backs != 0 && from == MOVED_PROGRAM && to == PROGRAM) {
        if (failing_program_put_backs > 0) --failing_program_put_backs;
        error = std::make_error_code(std::errc::device_or_resource_busy);
        return;
    }
    __real__ZNSt10filesystem6renameERKNS_7__cxx114pathES3_RSt10error_code(from, to, error);
}

namespace {

const char NEW_VERSION[] = "1.5.0";
const char UPDATE_BUTTON[] = "UPDATE AND RESTART";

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

// The new program shows that it ran, and where, by a marker that appears
// whole; then, as the real one does at the end of its start-up, it removes
// the moved old files.
const std::string NEW_PROGRAM = "#!/bin/sh\npwd > started.part && mv started.part started\nrm -f " + MOVED_PROGRAM +
                                " tmpsky.png tmpNorvalinth.png tmpfont.TTF\n";
const char NOT_A_PROGRAM[] = "neither a script nor a binary\n";
// New programs that never get as far.
const char ENDS_AT_ONCE[] = "#!/bin/sh\nexit 1\n";
const char HANGS[] = "#!/bin/sh\nexec sleep 600\n";
// Get there, or end, only after the test has closed the window.
const std::string RUNS_LATE = "#!/bin/sh\nsleep 0.3\nrm -f " + MOVED_PROGRAM + " tmpsky.png tmpNorvalinth.png tmpfont.TTF\n";
const char ENDS_LATE[] = "#!/bin/sh\nsleep 0.3\nexit 1\n";
// Gets through its start-up on the test's cue only, then removes the moved
// files and the cue and ends at once.
const char CLEAN_UP_CUE[] = "cue";
const std::string CLEANS_UP_ON_CUE_AND_ENDS = std::string("#!/bin/sh\nwhile [ ! -e ") + CLEAN_UP_CUE +
                                              " ]; do sleep 0.01; done\nrm -f " + CLEAN_UP_CUE + " " +
                                              MOVED_PROGRAM + " tmpsky.png tmpNorvalinth.png tmpfont.TTF\n";

// Long enough for any program here to start; a test that wants the limit to
// pass sets its own.
constexpr std::chrono::milliseconds START_LIMIT = std::chrono::seconds(20);

const std::vector<ZipEntry> NEW_FILES = {{PROGRAM, NEW_PROGRAM, ZipMethod::Stored},
                                         {"sky.png", "new sky", ZipMethod::Deflate},
                                         {"Norvalinth.png", "new icon", ZipMethod::Bzip2},
                                         {"font.TTF", "new font", ZipMethod::Lzma}};

std::vector<ZipEntry> new_files_with(const std::string& program) {
    std::vector<ZipEntry> entries = NEW_FILES;
    entries[0].data = program;
    return entries;
}

std::vector<ZipEntry> new_files_and(const ZipEntry& extra, const std::string& program = NEW_PROGRAM) {
    std::vector<ZipEntry> entries = new_files_with(program);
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

// The moment that the system leaves to chance, made certain: the new
// program cleans up and ends just as the old one reads whether it has ended.
void clean_up_and_end_as_the_end_is_read(const StartedProgram& program) {
    write_file(fs::current_path() / CLEAN_UP_CUE, "");
    // Its end is left for program_has_ended to take.
    wait_until([&] {
        siginfo_t ended{};
        return waitid(P_PID, static_cast<id_t>(program.id), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               ended.si_pid != 0;
    });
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

fs::path program_folder_in(const TempFolder& root) {
    const fs::path folder = root.path() / "program";
    fs::create_directory(folder);
    return folder;
}

// The new program goes on removing the moved files after the old one has
// seen the first of them go: the folder is waited for, not looked at once.
bool folder_becomes(const fs::path& folder, const FolderSnapshot& expected) {
    return wait_until([&] { return snapshot_folder(folder) == expected; });
}

class UpdatePanelTest : public DevServerTest {
protected:
    void SetUp() override {
        DevServerTest::SetUp();
        guard_against_exit();
        reset_work_folder();
        extraction_calls = 0;
        items_before_extraction.clear();
        before_update_extraction = note_extraction;
        busy = false;
        downloads_finished = false;
        update_step_done = false;
        operation_status.clear();
        download_progress.store(0.0);
        worker_end.store(WorkerEnd::Succeeded);
        update_start_limit = START_LIMIT;
        failing_program_put_backs = 0;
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
        before_update_extraction = nullptr;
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

    // Frames until the update has ended one way or the other: the button is back.
    bool run_until_offered_again() {
        return wait_until([this] {
            screen_->run_frames();
            return screen_->find(ItemKind::Button, UPDATE_BUTTON) != nullptr;
        });
    }

    // Clicks and runs frames until the download has ended.
    void download_update() {
        screen_->click(UPDATE_BUTTON);
        ASSERT_TRUE(run_until_download_ends());
    }

    // The steps that end the process run in a child, whose status tells how
    // it ended: by default frames, for as long as a wait may take. The server
    // is stopped first, so that no thread of it is copied.
    int run_last_frames_in_child(const std::function<void()>& last_steps = {}) {
        stop_dev_server();
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            exit_allowed = true;
            if (last_steps) {
                last_steps();
            } else {
                wait_until([this] {
                    screen_->run_frames();
                    return false;
                });
            }
            _exit(FRAME_RETURNED);
        }
        int status = -1;
        if (child < 0 || waitpid(child, &status, 0) != child) ADD_FAILURE() << "no child process";
        return status;
    }

    // The program's folder inside one of the test's own, so that a name
    // that leads out of it would still land in the test's folder.
    TempFolder root_;
    ScopedWorkingFolder work_{program_folder_in(root_)};
    TempFolder packages_;
    std::unique_ptr<ScreenHarness> screen_;
};

TEST_F(UpdatePanelTest, FirstFrameOffersOnlyTheUpdate) {
    EXPECT_EQ(shown(), OFFERED);
    EXPECT_FLOAT_EQ(width_of(ItemKind::Button, UPDATE_BUTTON), full_width());
    EXPECT_FALSE(busy);
    EXPECT_EQ(snapshot_folder(work_.path()), OLD_FILES);
}

TEST_F(UpdatePanelTest, ALongFailureKeepsTheRowsAndShowsWholeUnderTheMouse) {
    const ScreenItem button_before = *screen_->find(ItemKind::Button, UPDATE_BUTTON);
    // The version comes from the server and can be of any length.
    const std::string failure = "Update to 1.5.0." + std::string(80, '9') + " failed";
    operation_status = failure;
    screen_->run_frames();
    EXPECT_EQ(shown(), offered_after(failure));
    const ScreenItem* button = screen_->find(ItemKind::Button, UPDATE_BUTTON);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->min.y, button_before.min.y);
    const ScreenItem line = screen_->items()[2];
    ASSERT_EQ(line.text, failure);
    EXPECT_FLOAT_EQ(line.max.y - line.min.y, ImGui::GetTextLineHeight());

    // The tooltip's text follows the line it belongs to.
    screen_->hover(line);
    std::vector<std::string> with_tooltip = offered_after(failure);
    with_tooltip.insert(with_tooltip.begin() + 2, "text: " + failure);
    ASSERT_EQ(shown(), with_tooltip);
    // Wrapped no wider than the window's content, so that the tooltip fits
    // on the window wherever it stands.
    const ScreenItem& whole = screen_->items()[3];
    EXPECT_LE(whole.max.x - whole.min.x, full_width());
    EXPECT_GT(whole.max.y - whole.min.y, ImGui::GetTextLineHeight());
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

    // The old program ends only once the new one has removed the moved files.
    const int status = run_last_frames_in_child();
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const FolderSnapshot expected = {{PROGRAM, NEW_PROGRAM},
                                     {"sky.png", "new sky"},
                                     {"Norvalinth.png", "new icon"},
                                     {"font.TTF", "new font"},
                                     {"started", fs::canonical(work_.path()).string() + "\n"}};
    EXPECT_TRUE(folder_becomes(work_.path(), expected));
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
    // The old files wait under these names; the put-back would restore the package's.
    {"a moved name", [] { return zip_bytes(new_files_and({MOVED_PROGRAM, "not the old program"})); }},
    {"a moved name in capitals", [] { return zip_bytes(new_files_and({"TMPSKY.PNG", "x"})); }},
    {"a moved name with a dot after it", [] { return zip_bytes(new_files_and({"./tmpfont.TTF.", "x"})); }},
    {"a moved name as a folder", [] { return zip_bytes(new_files_and({"tmpNorvalinth.png/inside", "x"})); }},
    // No old file could be renamed back over a folder.
    {"a replaced name as a folder", [] { return zip_bytes(new_files_and({"sky.png/inside", "x"})); }},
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
        EXPECT_FALSE(fs::exists(root_.path() / "escaped"));
        EXPECT_TRUE(fs::exists(downloaded_package()));
    }
}

struct FailedAttempt {
    const char* name;
    std::vector<ZipEntry> package;
    // Puts something in the way of the update in the working folder.
    std::function<void(const fs::path&)> prepare;
    bool extracted;
    std::chrono::milliseconds start_limit = START_LIMIT;
};

void nothing_in_the_way(const fs::path&) {}

// Files and folders of the update's own beside the four, one of them in a
// folder that the installation has already.
std::vector<ZipEntry> new_files_with_more_of_its_own() {
    std::vector<ZipEntry> entries = new_files_with(ENDS_AT_ONCE);
    entries.push_back({"readme.txt", "new"});
    entries.push_back({"data/", ""});
    entries.push_back({"data/deep/table.bin", std::string(1000, 'x')});
    entries.push_back({"plugins/extra.bin", "new"});
    return entries;
}

const FailedAttempt FAILED_ATTEMPTS[] = {
    {"a file missing", NEW_FILES, [](const fs::path& work) { fs::remove(work / "Norvalinth.png"); }, false},
    {"a folder under a moved name", NEW_FILES,
     [](const fs::path& work) { write_file(work / "tmpfont.TTF" / "inside", "kept"); }, false},
    // What it wrote before it failed goes too.
    {"extraction blocked",
     [] {
         std::vector<ZipEntry> entries = new_files_and({"readme.txt", "written before the failure"});
         entries.push_back({"blocked/inside", "x"});
         return entries;
     }(),
     [](const fs::path& work) { write_file(work / "blocked", "a file where a folder should be"); }, false},
    {"program does not start", new_files_with(NOT_A_PROGRAM), nothing_in_the_way, true},
    {"program ends at once with 1", new_files_with(ENDS_AT_ONCE), nothing_in_the_way, true},
    {"program never gets to its clean-up", new_files_with(HANGS), nothing_in_the_way, true,
     std::chrono::milliseconds(300)},
    {"files of its own", new_files_with_more_of_its_own(),
     [](const fs::path& work) { write_file(work / "plugins" / "old.bin", "kept"); }, true},
};

TEST_F(UpdatePanelTest, AFailedAttemptLeavesTheInstallationAsItWas) {
    for (const FailedAttempt& attempt : FAILED_ATTEMPTS) {
        SCOPED_TRACE(attempt.name);
        reset_work_folder();
        attempt.prepare(work_.path());
        const FolderSnapshot before = snapshot_folder(work_.path());
        update_start_limit = attempt.start_limit;
        serve_package(attempt.package);
        download_update();
        ASSERT_TRUE(run_until_offered_again());
        EXPECT_EQ(shown(), UPDATE_FAILED);
        EXPECT_TRUE(update_step_done);
        EXPECT_EQ(snapshot_folder(work_.path()), before);
        // The zip is deleted only by a complete extraction.
        EXPECT_EQ(fs::exists(downloaded_package()), !attempt.extracted);
    }
}

TEST_F(UpdatePanelTest, WhileTheNewProgramStartsOnlyTheOfferShows) {
    update_start_limit = std::chrono::milliseconds(500);
    serve_package(new_files_with(HANGS));
    download_update();
    // The old files are moved aside: no button that could start another update.
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(shown(), std::vector<std::string>{OFFERED[0]});
        EXPECT_TRUE(fs::exists(work_.path() / MOVED_PROGRAM));
        screen_->run_frames();
    }
    ASSERT_TRUE(run_until_offered_again());
    EXPECT_EQ(shown(), UPDATE_FAILED);
    EXPECT_EQ(snapshot_folder(work_.path()), OLD_FILES);
}

struct FailingPutBack {
    const char* name;
    int failures;
    // The working folder afterwards.
    FolderSnapshot files;
};

// A rename back that fails only for a moment is tried again. One that keeps
// failing leaves the new program under the live name, never nothing, and the
// old one under its "tmp" name.
const FailingPutBack FAILING_PUT_BACKS[] = {
    {"twice", 2, OLD_FILES},
    {"always", -1,
     {{PROGRAM, ENDS_AT_ONCE},
      {MOVED_PROGRAM, "old program\n"},
      {"sky.png", "old sky"},
      {"Norvalinth.png", "old icon"},
      {"font.TTF", "old font"}}},
};

TEST_F(UpdatePanelTest, ARenameBackThatFailsNeverLeavesTheLiveNameEmpty) {
    for (const FailingPutBack& put_back : FAILING_PUT_BACKS) {
        SCOPED_TRACE(put_back.name);
        reset_work_folder();
        serve_package(new_files_and({"readme.txt", "new"}, ENDS_AT_ONCE));
        failing_program_put_backs = put_back.failures;
        download_update();
        ASSERT_TRUE(run_until_offered_again());
        failing_program_put_backs = 0;
        EXPECT_EQ(shown(), UPDATE_FAILED);
        EXPECT_EQ(snapshot_folder(work_.path()), put_back.files);
    }
}

// Closing the window while the new program starts: the old one waits for
// the outcome after the last frame.
TEST_F(UpdatePanelTest, AfterTheLastFrameTheStartIsWaitedFor) {
    serve_package(new_files_with(ENDS_LATE));
    download_update();
    settle_update();
    EXPECT_EQ(snapshot_folder(work_.path()), OLD_FILES);
    screen_->run_frames();
    EXPECT_EQ(shown(), UPDATE_FAILED);

    // The new program is started in the child, which alone can watch it.
    serve_package(new_files_with(RUNS_LATE));
    screen_->click(UPDATE_BUTTON);
    ASSERT_TRUE(wait_until(worker_has_ended));
    const int status = run_last_frames_in_child([this] {
        screen_->run_frames();
        settle_update();
    });
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const FolderSnapshot expected = {
        {PROGRAM, RUNS_LATE}, {"sky.png", "new sky"}, {"Norvalinth.png", "new icon"}, {"font.TTF", "new font"}};
    EXPECT_TRUE(folder_becomes(work_.path(), expected));
    EXPECT_EQ(snapshot_folder(work_.path()), expected);
}

// A new program that has removed the moved files has run, also when it has
// ended by the time the old one looks: its end must not pass for a failed
// start, whose put-back would find the old files gone.
TEST_F(UpdatePanelTest, ANewProgramThatCleansUpAndEndsAtOnceHasStarted) {
    serve_package(new_files_with(CLEANS_UP_ON_CUE_AND_ENDS));
    screen_->click(UPDATE_BUTTON);
    ASSERT_TRUE(wait_until(worker_has_ended));
    const int status = run_last_frames_in_child([this] {
        before_program_end_is_read = clean_up_and_end_as_the_end_is_read;
        screen_->run_frames();
    });
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const FolderSnapshot expected = {{PROGRAM, CLEANS_UP_ON_CUE_AND_ENDS},
                                     {"sky.png", "new sky"},
                                     {"Norvalinth.png", "new icon"},
                                     {"font.TTF", "new font"}};
    EXPECT_EQ(snapshot_folder(work_.path()), expected);
}

}  // namespace
