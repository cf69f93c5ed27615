// The real program in a real window on a private X server, against the
// local server program: where the window appears, how big, that it cannot
// be resized and stays on top, what it shows, whether it has its icon, and
// that closing it ends the program with 0;
// then the demo's tour by clicks, from sign-in over an installed product with
// its skin swapped to its uninstall. Screenshots stay in the build folder
// (window_screenshots/).
#include <chrono>
#include <filesystem>
#include <regex>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <sys/wait.h>

#include "app_state.h"
#include "close_request.h"
#include "demo_tour.h"
#include "processes.h"
#include "real_window.h"
#include "temp_folder.h"
#include "wait_until.h"
#include "window_manager_stand_in.h"

namespace fs = std::filesystem;

namespace {

const std::string RUN_DIR = VORNEL_RUN_DIR;
const std::string SCREENSHOTS = SCREENSHOT_DIR;
const std::string LOGS = LOG_DIR;
constexpr auto WINDOW_LIMIT = std::chrono::seconds(30);
// What an earlier self-update leaves in the working folder.
const char* const UPDATE_LEFTOVERS[] = {"tmpVornel", "tmpsky.png", "tmpNorvalinth.png", "tmpfont.TTF"};

enum class Server { Down, Normal, NewerVersion };

struct WindowCase {
    const char* name;
    Server server;
    // A program file left out, or nullptr.
    const char* missing_file;
    bool odd_banner;
    // The program and its icon in a folder with a path of over 300
    // characters, started from the folder of the banner and the font.
    bool long_path;
    int width;
    int height;
    // Text that the program's error output must hold.
    const char* error_text;
};

std::ostream& operator<<(std::ostream& out, const WindowCase& c) {
    return out << c.name;
}

// A banner of another kind than the build's: 4 channels, 673 columns (rows
// of no whole number of words in three bytes), red left half, blue right half.
void write_odd_banner(const std::filesystem::path& file) {
    cv::Mat picture(290, 673, CV_8UC4, cv::Scalar(200, 40, 10, 128));
    picture(cv::Rect(0, 0, 336, 290)).setTo(cv::Scalar(10, 40, 200, 255));
    ASSERT_TRUE(cv::imwrite(file.string(), picture));
}

// Xvfb's output, kept in the build folder: a file per case.
std::string xvfb_log_file(const std::string& case_name) {
    std::filesystem::create_directories(LOGS);
    return LOGS + "/xvfb_" + case_name + ".log";
}

class WindowTest : public testing::TestWithParam<WindowCase> {
protected:
    void SetUp() override {
        ASSERT_FALSE(display_.name().empty()) << "Xvfb did not start";
        ASSERT_TRUE(window_manager_.announced());
        ASSERT_FALSE(port_open(DEV_SERVER_PORT)) << "port " << DEV_SERVER_PORT << " is taken";
        std::filesystem::create_directories(folder_.path() / "home");
        std::filesystem::create_directories(SCREENSHOTS);
        program_folder_ = folder_.path();
        if (GetParam().long_path) {
            for (char name : {'a', 'b', 'c'}) program_folder_ /= std::string(100, name);
            std::filesystem::create_directories(program_folder_);
        }
        for (const char* file : PROGRAM_FILES) {
            if (GetParam().missing_file && std::string(file) == GetParam().missing_file) continue;
            const bool beside_program = std::string(file) == "Vornel" || std::string(file) == "Norvalinth.png";
            std::filesystem::copy_file(RUN_DIR + "/" + file, (beside_program ? program_folder_ : folder_.path()) / file);
        }
        if (GetParam().odd_banner) write_odd_banner(folder_.path() / "sky.png");
    }

    void TearDown() override {
        stop_process(program_);
        stop_process(server_);
    }

    void start_server() {
        if (GetParam().server == Server::Down) return;
        std::vector<std::string> extra;
        if (GetParam().server == Server::NewerVersion) extra = {"--latest-version", "1.5.0"};
        server_ = start_local_server(folder_.folder(), folder_.folder() + "server.log", extra);
        ASSERT_GT(server_, 0) << read_file(folder_.path() / "server.log");
    }

    void start_program() {
        program_ = ::start_program((program_folder_ / "Vornel").string(), folder_.folder(), display_.name(),
                                   folder_.folder() + "home", folder_.folder() + "program.log");
        ASSERT_GT(program_, 0);
    }

    // The program's window, as soon as it is visible; 0 when it never is.
    unsigned long wait_for_window() {
        const WindowWait wait = ::wait_for_window(display_.name(), program_);
        if (wait.program_ended) {
            program_ = -1;
            ADD_FAILURE() << "the program ended with " << wait.status << " (" << display_state()
                          << "): " << program_log();
        } else if (wait.window == 0) {
            ADD_FAILURE() << "no window (" << display_state() << "): " << program_log();
        }
        return wait.window;
    }

    std::string display_state() {
        if (display_.running()) return "Xvfb is running";
        return "Xvfb has ended; its log " + display_.log_file() + ": " + read_file(display_.log_file());
    }

    std::string geometry(unsigned long window) {
        for (const std::string& line : xdotool(display_.name(), {"getwindowgeometry", std::to_string(window)})) {
            const size_t at = line.find("Geometry: ");
            if (at != std::string::npos) return line.substr(at + 10);
        }
        return "";
    }

    // The smallest and the largest size that the window lets a window
    // manager give it, as "694x886 to 694x886".
    std::string size_range(unsigned long window) {
        const std::string hints =
            command_output({"xprop", "-id", std::to_string(window), "WM_NORMAL_HINTS"}, {"DISPLAY=" + display_.name()});
        std::smatch minimum;
        std::smatch maximum;
        if (!std::regex_search(hints, minimum, std::regex(R"(minimum size: (\d+) by (\d+))")) ||
            !std::regex_search(hints, maximum, std::regex(R"(maximum size: (\d+) by (\d+))"))) {
            return hints;
        }
        return minimum[1].str() + "x" + minimum[2].str() + " to " + maximum[1].str() + "x" + maximum[2].str();
    }

    bool stays_on_top(unsigned long window) {
        return command_output({"xprop", "-id", std::to_string(window), "_NET_WM_STATE"}, {"DISPLAY=" + display_.name()})
                   .find("_NET_WM_STATE_ABOVE") != std::string::npos;
    }

    cv::Mat screenshot(unsigned long window, const std::string& name) {
        return window_screenshot(display_.name(), window, SCREENSHOTS + "/" + name + ".png");
    }

    std::string program_log() const { return read_file(folder_.path() / "program.log"); }

    bool has_icon(unsigned long window) {
        return command_output({"xprop", "-id", std::to_string(window), "_NET_WM_ICON"}, {"DISPLAY=" + display_.name()})
                   .find("Icon (64 x 64)") != std::string::npos;
    }

    VirtualDisplay display_{xvfb_log_file(GetParam().name)};
    WindowManagerStandIn window_manager_{display_.name()};
    TempFolder folder_;
    std::filesystem::path program_folder_;
    pid_t server_ = -1;
    pid_t program_ = -1;
};

bool is_blue(const cv::Vec3b& bgr) {
    return bgr[0] > bgr[2] + 60;
}

bool is_red(const cv::Vec3b& bgr) {
    return bgr[2] > bgr[0] + 60;
}

TEST_P(WindowTest, WindowFitsTheScreenThatTheServerCallsFor) {
    const WindowCase& c = GetParam();
    for (const char* name : UPDATE_LEFTOVERS) write_file(folder_.path() / name, std::string("old ") + name);
    start_server();
    start_program();
    const unsigned long window = wait_for_window();
    ASSERT_NE(window, 0u);
    // Start-up removes them before the first frame, whatever the server answered.
    for (const char* name : UPDATE_LEFTOVERS) EXPECT_FALSE(fs::exists(folder_.path() / name)) << name;
    // Taken at once: the window was resized in its first frame, before it was shown.
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    EXPECT_EQ(geometry(window), size);
    EXPECT_EQ(size_range(window), size + " to " + size);
    EXPECT_TRUE(stays_on_top(window));
    EXPECT_EQ(has_icon(window), !c.missing_file || std::string(c.missing_file) != "Norvalinth.png");

    const cv::Mat shot = screenshot(window, c.name);
    ASSERT_FALSE(shot.empty());
    const auto pixel = [&shot](int x, int y) { return shot.at<cv::Vec3b>(y, x); };
    if (c.odd_banner) {
        for (int y : {BANNER_TOP + 2, BANNER_BOTTOM - 2}) {
            EXPECT_TRUE(is_red(pixel(BANNER_LEFT + 100, y))) << "row " << y << ": " << pixel(BANNER_LEFT + 100, y);
            EXPECT_TRUE(is_blue(pixel(BANNER_RIGHT - 100, y))) << "row " << y << ": " << pixel(BANNER_RIGHT - 100, y);
        }
    } else {
        // The top of the sky is blue when the banner's bytes are read in their own order.
        EXPECT_TRUE(is_blue(pixel((BANNER_LEFT + BANNER_RIGHT) / 2, BANNER_TOP + 4)));
    }

    ASSERT_TRUE(request_close(display_.name(), window));
    int status = 0;
    ASSERT_TRUE(wait_for_exit(program_, WINDOW_LIMIT, status)) << "the program did not end after the close";
    program_ = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << ": " << program_log();
    if (c.error_text) {
        EXPECT_NE(program_log().find(c.error_text), std::string::npos) << program_log();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowTest,
    testing::Values(WindowCase{"normal", Server::Normal, nullptr, false, false, 694, 886, nullptr},
                    WindowCase{"server_down", Server::Down, nullptr, false, false, 694, 388, "CURL error: 7"},
                    WindowCase{"newer_version", Server::NewerVersion, nullptr, false, false, 694, 388, nullptr},
                    WindowCase{"icon_missing", Server::Normal, "Norvalinth.png", false, false, 694, 886, nullptr},
                    WindowCase{"font_missing", Server::Normal, "font.TTF", false, false, 694, 886, "font.TTF"},
                    WindowCase{"banner_with_alpha_and_odd_rows", Server::Normal, nullptr, true, false, 694, 886, nullptr},
                    WindowCase{"long_program_path", Server::Normal, nullptr, false, true, 694, 886, nullptr}),
    [](const testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });


using DemoTourTest = WindowTest;

TEST_P(DemoTourTest, SignsInInstallsSwapsTheSkinAndUninstallsByClicks) {
    start_server();
    start_program();
    const unsigned long window = wait_for_window();
    ASSERT_NE(window, 0u);
    const std::string home = folder_.folder() + "home/";
    const fs::path product = home + ".vst3/Norvalinth/Quenvold";
    std::vector<std::string> steps;
    std::string parked_2d;
    std::string active_3d;
    const auto check_step = [&](const TourStep& step) {
        steps.push_back(step.name);
        EXPECT_TRUE(fs::exists(step.screenshot)) << step.screenshot;
        if (step.name == "2_signed_in") {
            // The program writes its configuration once its user is signed in.
            EXPECT_TRUE(wait_until([&] { return fs::exists(program_folder_ / "Vornel.cfg"); }));
        } else if (step.name == "4_installed") {
            EXPECT_EQ(read_file(product / "Quenvold.vst3/Contents/Resources/moduleinfo.json"),
                      "{ \"Name\": \"Quenvold\", \"Version\": \"" + *selected_version + "\" }\n");
            EXPECT_TRUE(fs::exists(product / "Presets/Factory.preset"));
            parked_2d = read_file(product / "Quenvold_2D.qzb");
            active_3d = read_file(product / "Quenvold.qzb");
        } else if (step.name == "5_skin_swapped") {
            EXPECT_EQ(read_file(product / "Quenvold.qzb"), parked_2d);
            EXPECT_EQ(read_file(product / "Quenvold_3D.qzb"), active_3d);
            EXPECT_FALSE(fs::exists(product / "Quenvold_2D.qzb"));
            EXPECT_TRUE(fs::exists(product / "Quenvold_3D.qzh"));
        } else if (step.name == "6_uninstalled") {
            EXPECT_TRUE(fs::is_empty(home + ".vst3/Norvalinth"));
        }
    };
    try {
        run_demo_tour({display_.name(), window, home, SCREENSHOTS, folder_.folder() + "program.log"}, check_step);
    } catch (const TourFailure& failure) {
        FAIL() << failure.what();
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"1_signed_out", "2_signed_in", "3_product_chosen", "4_installed",
                                               "5_skin_swapped", "6_uninstalled"}));

    ASSERT_TRUE(request_close(display_.name(), window));
    int status = 0;
    ASSERT_TRUE(wait_for_exit(program_, WINDOW_LIMIT, status)) << "the program did not end after the close";
    program_ = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << ": " << program_log();
}

INSTANTIATE_TEST_SUITE_P(Tour, DemoTourTest,
                         testing::Values(WindowCase{"demo_tour", Server::Normal, nullptr, false, false, 694, 886,
                                                    nullptr}),
                         [](const testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

}  // namespace
