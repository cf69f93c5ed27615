// The self-update by a click on the real program in a real window, against
// the local server program offering a newer version: a new program that dies
// at once leaves the old one, with its files as they were, and the real new
// program ends the old one only once it runs.
#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include "app_state.h"
#include "close_request.h"
#include "folder_snapshot.h"
#include "processes.h"
#include "real_window.h"
#include "screen_harness.h"
#include "startup.h"
#include "temp_folder.h"
#include "wait_until.h"

namespace fs = std::filesystem;

namespace {

const std::string RUN_DIR = VORNEL_RUN_DIR;
const std::string SCREENSHOTS = SCREENSHOT_DIR;
const std::string LOGS = LOG_DIR;
constexpr auto WINDOW_LIMIT = std::chrono::seconds(30);
const char UPDATE_LABEL[] = "UPDATE AND RESTART";
const char UPDATE_FAILED_TEXT[] = "Update to 1.5.0 failed";

std::string xvfb_log_file() {
    fs::create_directories(LOGS);
    return LOGS + "/xvfb_self_update.log";
}

class SelfUpdateWindowTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(display_.name().empty()) << "Xvfb did not start";
        ASSERT_FALSE(port_open(DEV_SERVER_PORT)) << "port " << DEV_SERVER_PORT << " is taken";
        // The new program is the old one's child: when the old one ends, it
        // becomes this process's, to be waited for.
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        fs::create_directories(folder_.path() / "home");
        fs::create_directories(SCREENSHOTS);
        for (const char* file : PROGRAM_FILES) fs::copy_file(RUN_DIR + "/" + file, folder_.path() / file);
        // The layout model: the program's own frame code, headless at the same
        // content scale, shows where the real window draws the update panel.
        latest_version = "1.5.0";
        main_values.latest_version_reply = "1.5.0,1\n";
        main_values.server_ok = true;
        model_.run_frames();
    }

    void TearDown() override {
        stop_process(new_program_);
        stop_process(program_);
        stop_process(server_);
    }

    // The server's update package is made of the files in update_files.
    void start_server(const std::string& update_files) {
        server_ = start_local_server(update_files, folder_.folder() + "server.log", {"--latest-version", "1.5.0"});
        ASSERT_GT(server_, 0) << read_file(folder_.path() / "server.log");
    }

    unsigned long start_program() {
        program_ = ::start_program(folder_.folder() + "Vornel", folder_.folder(), display_.name(),
                                   folder_.folder() + "home", folder_.folder() + "program.log");
        EXPECT_GT(program_, 0);
        const WindowWait wait = wait_for_window(display_.name(), program_);
        if (wait.program_ended) program_ = -1;
        EXPECT_NE(wait.window, 0u) << "no window: " << program_log();
        return wait.window;
    }

    cv::Mat screenshot(unsigned long window, const std::string& name) {
        return window_screenshot(display_.name(), window, SCREENSHOTS + "/" + name + ".png");
    }

    // Clicks the button once the window shows the offer; gives what it showed.
    cv::Mat click_update(unsigned long window, const std::string& name) {
        const cv::Mat offer = screenshot(window, name);
        EXPECT_FALSE(offer.empty());
        const ScreenItem* button = model_.find(ItemKind::Button, UPDATE_LABEL);
        EXPECT_NE(button, nullptr) << "the layout model draws no \"" << UPDATE_LABEL << "\"";
        if (button) click_in_window(display_.name(), window, rect_of(*button));
        return offer;
    }

    void close_and_expect_success(pid_t& program, unsigned long window) {
        ASSERT_TRUE(request_close(display_.name(), window));
        int status = 0;
        ASSERT_TRUE(wait_for_exit(program, WINDOW_LIMIT, status)) << "the program did not end after the close";
        program = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << ": " << program_log();
    }

    // Where the status line shows text; empty when the model shows none.
    cv::Rect text_rect(const std::string& text) const {
        for (const ScreenItem& item : model_.items()) {
            if (item.kind == ItemKind::Text && item.text == text) return rect_of(item);
        }
        return cv::Rect();
    }

    std::string program_log() const { return read_file(folder_.path() / "program.log"); }

    // The working folder without the home folder and the logs.
    FolderSnapshot program_files() const {
        FolderSnapshot files = without_subtree(snapshot_folder(folder_.path()), "home");
        for (const char* log : {"server.log", "program.log"}) files.erase(log);
        return files;
    }

    VirtualDisplay display_{xvfb_log_file()};
    TempFolder folder_;
    ScreenHarness model_;
    pid_t server_ = -1;
    pid_t program_ = -1;
    pid_t new_program_ = -1;
};

// The new program dies at once: the old one puts its files back, says so and
// goes on; closed and started again, it opens its window as before.
TEST_F(SelfUpdateWindowTest, AFailedStartLeavesTheOldProgramThatStartsAgain) {
    TempFolder update_files;
    write_file(update_files.path() / "Vornel", "#!/bin/sh\nexit 1\n");
    const FolderSnapshot before = program_files();
    start_server(update_files.folder());
    const unsigned long window = start_program();
    ASSERT_NE(window, 0u);
    const cv::Mat offer = click_update(window, "update_fails_1_offer");

    operation_status = UPDATE_FAILED_TEXT;
    model_.run_frames();
    const cv::Rect failed_rect = text_rect(UPDATE_FAILED_TEXT);
    ASSERT_FALSE(failed_rect.empty()) << "the layout model shows no \"" << UPDATE_FAILED_TEXT << "\"";
    EXPECT_TRUE(wait_until([&] {
        const cv::Mat shot = screenshot(window, "update_fails_2_failed");
        return !shot.empty() && !same_pixels(shot, offer, failed_rect);
    })) << "the window never showed the failure";
    EXPECT_NE(program_log().find("Self-update: the new program ended while starting"), std::string::npos)
        << program_log();
    EXPECT_EQ(program_files(), before);
    const fs::path downloads = folder_.path() / "home" / "Downloads";
    EXPECT_TRUE(!fs::exists(downloads) || fs::is_empty(downloads));
    close_and_expect_success(program_, window);

    const unsigned long again = start_program();
    ASSERT_NE(again, 0u);
    EXPECT_FALSE(screenshot(again, "update_fails_3_started_again").empty());
    close_and_expect_success(program_, again);
}

// The new program is the real one: the old one ends only after the new one
// has removed the old files, and the new one's window is up.
TEST_F(SelfUpdateWindowTest, TheOldProgramEndsOnceTheNewOneRuns) {
    start_server(folder_.folder());
    const unsigned long window = start_program();
    ASSERT_NE(window, 0u);
    click_update(window, "update_runs_1_offer");

    int status = 0;
    ASSERT_TRUE(wait_for_exit(program_, WINDOW_LIMIT, status)) << "the old program did not end: " << program_log();
    program_ = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << ": " << program_log();
    for (const char* file : PROGRAM_FILES) {
        EXPECT_FALSE(fs::exists(folder_.path() / ("tmp" + std::string(file)))) << file;
    }
    std::vector<std::string> found;
    ASSERT_TRUE(wait_until([&] {
        found = xdotool(display_.name(), {"search", "--onlyvisible", "--name", "^Norvalinth Vornel$"});
        return !found.empty();
    })) << "no window of the new program";
    ASSERT_EQ(found.size(), 1u);
    const unsigned long new_window = std::stoul(found.front());
    EXPECT_FALSE(screenshot(new_window, "update_runs_2_new_program").empty());
    new_program_ = std::stoi(xdotool(display_.name(), {"getwindowpid", std::to_string(new_window)}).at(0));
    close_and_expect_success(new_program_, new_window);
}

}  // namespace
