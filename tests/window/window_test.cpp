// The real program in a real window on a private X server, against the
// local server program: where the window appears, how big, what it shows,
// whether it has its icon, and that closing it ends the program with 0;
// then the whole road by clicks, from sign-in to an installed product with
// its skin swapped. Screenshots stay in the build folder (window_screenshots/).
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <sys/wait.h>

#include "app_state.h"
#include "choosers.h"
#include "close_request.h"
#include "dev_server.h"
#include "processes.h"
#include "screen_harness.h"
#include "sign_in.h"
#include "temp_folder.h"
#include "wait_until.h"

namespace fs = std::filesystem;

namespace {

const std::string RUN_DIR = VORNEL_RUN_DIR;
const std::string SCREENSHOTS = SCREENSHOT_DIR;
const std::string LOGS = LOG_DIR;
const char* const PROGRAM_FILES[] = {"Vornel", "sky.png", "Norvalinth.png", "font.TTF"};
constexpr auto WINDOW_LIMIT = std::chrono::seconds(30);
// What an earlier self-update leaves in the working folder.
const char* const UPDATE_LEFTOVERS[] = {"tmpVornel", "tmpsky.png", "tmpNorvalinth.png", "tmpfont.TTF"};

// Where the banner lies in the window at content scale 1: the GUI window's
// margin, title bar and padding above it, 7 pixels of centring to its left.
constexpr int BANNER_LEFT = 10;
constexpr int BANNER_TOP = 33;
constexpr int BANNER_RIGHT = 684;
constexpr int BANNER_BOTTOM = 323;
const cv::Vec3b CLEAR_COLOUR(230, 230, 220);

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

// Margins in the clear colour at both far corners, the banner between them.
bool whole_frame(const cv::Mat& shot) {
    if (shot.empty()) return false;
    const cv::Vec3b banner_corner = shot.at<cv::Vec3b>(BANNER_BOTTOM - 3, BANNER_RIGHT - 3);
    return shot.at<cv::Vec3b>(1, 1) == CLEAR_COLOUR && shot.at<cv::Vec3b>(shot.rows - 2, shot.cols - 2) == CLEAR_COLOUR &&
           banner_corner != CLEAR_COLOUR && banner_corner != cv::Vec3b(0, 0, 0);
}

class WindowTest : public testing::TestWithParam<WindowCase> {
protected:
    void SetUp() override {
        ASSERT_FALSE(display_.name().empty()) << "Xvfb did not start";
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
        std::vector<std::string> command = {RUN_DIR + "/vornel_dev_server", "--port", std::to_string(DEV_SERVER_PORT),
                                            "--certs", CERTS_DIR, "--files", folder_.folder()};
        if (GetParam().server == Server::NewerVersion) command.insert(command.end(), {"--latest-version", "1.5.0"});
        server_ = start_process(command, {"", {}, folder_.folder() + "server.log"});
        ASSERT_GT(server_, 0);
        const auto deadline = std::chrono::steady_clock::now() + WINDOW_LIMIT;
        while (!port_open(DEV_SERVER_PORT)) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << read_file(folder_.path() / "server.log");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    void start_program() {
        const std::string home = folder_.folder() + "home";
        program_ = start_process({(program_folder_ / "Vornel").string()},
                                 {folder_.folder(),
                                  {"DISPLAY=" + display_.name(), "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config"},
                                  folder_.folder() + "program.log"});
        ASSERT_GT(program_, 0);
    }

    std::vector<std::string> xdotool(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "xdotool");
        ScopedEnv display("DISPLAY", display_.name());
        std::istringstream output(command_output(arguments));
        std::vector<std::string> lines;
        for (std::string line; std::getline(output, line);) lines.push_back(line);
        return lines;
    }

    // The program's window, as soon as it is visible; 0 when it never is.
    unsigned long wait_for_window() {
        const auto deadline = std::chrono::steady_clock::now() + WINDOW_LIMIT;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::vector<std::string> found = xdotool({"search", "--onlyvisible", "--name", "^Norvalinth Vornel$"});
            if (!found.empty()) return std::stoul(found.front());
            int status = 0;
            if (wait_for_exit(program_, std::chrono::milliseconds(0), status)) {
                program_ = -1;
                ADD_FAILURE() << "the program ended with " << status << " (" << display_state()
                              << "): " << program_log();
                return 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "no window (" << display_state() << "): " << program_log();
        return 0;
    }

    std::string display_state() {
        if (display_.running()) return "Xvfb is running";
        return "Xvfb has ended; its log " + display_.log_file() + ": " + read_file(display_.log_file());
    }

    std::string geometry(unsigned long window) {
        for (const std::string& line : xdotool({"getwindowgeometry", std::to_string(window)})) {
            const size_t at = line.find("Geometry: ");
            if (at != std::string::npos) return line.substr(at + 10);
        }
        return "";
    }

    // A screenshot of the window once a whole frame is on it, kept as
    // name.png. The first frame is drawn while the window still has its
    // size of creation.
    cv::Mat screenshot(unsigned long window, const std::string& name) {
        const std::string file = SCREENSHOTS + "/" + name + ".png";
        ScopedEnv display("DISPLAY", display_.name());
        const auto deadline = std::chrono::steady_clock::now() + WINDOW_LIMIT;
        while (std::chrono::steady_clock::now() < deadline) {
            command_output({"import", "-window", std::to_string(window), file});
            const cv::Mat shot = cv::imread(file, cv::IMREAD_COLOR);
            if (whole_frame(shot)) return shot;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return cv::Mat();
    }

    std::string program_log() const { return read_file(folder_.path() / "program.log"); }

    bool has_icon(unsigned long window) {
        ScopedEnv display("DISPLAY", display_.name());
        return command_output({"xprop", "-id", std::to_string(window), "_NET_WM_ICON"}).find("Icon (64 x 64)") !=
               std::string::npos;
    }

    VirtualDisplay display_{xvfb_log_file(GetParam().name)};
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
    EXPECT_EQ(geometry(window), std::to_string(c.width) + "x" + std::to_string(c.height));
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


// Where the real program draws its widgets. The program's own frame code,
// run headless at the same content scale (the screen harness), is led
// through the same steps against the same server, so each of its items lies
// where the real window draws it. It never installs or swaps: it only looks
// at the real program's destination folder.
void start_layout_model(const std::string& destination) {
    show_normal_screens();
    destination_folder = destination;
    // The model writes no configuration of its own.
    config_written = true;
}

cv::Rect item_rect(const ScreenHarness& model, ItemKind kind, const std::string& label) {
    const ScreenItem* item = model.find(kind, label);
    if (!item) {
        ADD_FAILURE() << "the layout model draws no \"" << label << "\"";
        return cv::Rect();
    }
    return cv::Rect(cv::Point(static_cast<int>(item->min.x), static_cast<int>(item->min.y)),
                    cv::Point(static_cast<int>(item->max.x), static_cast<int>(item->max.y)));
}

// The text line that follows the "SWAP GUI" button.
cv::Rect skin_label_rect(const ScreenHarness& model) {
    const std::vector<ScreenItem>& items = model.items();
    const ScreenItem* swap = model.find(ItemKind::Button, "SWAP GUI");
    if (!swap || swap + 1 == items.data() + items.size()) {
        ADD_FAILURE() << "the layout model draws no skin row";
        return cv::Rect();
    }
    const ScreenItem& label = *(swap + 1);
    return cv::Rect(cv::Point(static_cast<int>(label.min.x), static_cast<int>(label.min.y)),
                    cv::Point(static_cast<int>(swap->max.x), static_cast<int>(label.max.y)));
}

bool same_pixels(const cv::Mat& a, const cv::Mat& b, const cv::Rect& rect) {
    const cv::Rect inside(0, 0, std::min(a.cols, b.cols), std::min(a.rows, b.rows));
    if (a.size() != b.size() || (rect & inside) != rect) return false;
    cv::Mat difference;
    cv::absdiff(a(rect), b(rect), difference);
    return cv::countNonZero(difference.reshape(1)) == 0;
}

const char ROAD_PRODUCT[] = "Quenvold Bass Edition";

class InstallRoadTest : public WindowTest {
protected:
    void click_at(unsigned long window, const cv::Rect& rect) {
        const cv::Point centre = (rect.tl() + rect.br()) / 2;
        xdotool({"mousemove", "--window", std::to_string(window), std::to_string(centre.x), std::to_string(centre.y),
                 "click", "1"});
    }

    // Typed keys reach only an active field: after the click, the typing
    // waits until the field shows its text cursor, which an active field
    // alone draws. Gives that screenshot.
    cv::Mat type_into(unsigned long window, const std::string& name, const cv::Mat& before, const cv::Rect& field,
                      const std::string& text) {
        click_at(window, field);
        const cv::Mat active = wait_for_change(window, name, before, field);
        xdotool({"type", "--delay", "20", text});
        return active;
    }

    // The window once what it shows in rect differs from before.
    cv::Mat wait_for_change(unsigned long window, const std::string& name, const cv::Mat& before,
                            const cv::Rect& rect) {
        cv::Mat shot;
        const bool changed = wait_until([&] {
            shot = screenshot(window, name);
            return !shot.empty() && !same_pixels(shot, before, rect);
        });
        EXPECT_TRUE(changed) << name << ": " << program_log();
        return shot;
    }
};

bool holds_no_file(const fs::path& folder) {
    return !fs::exists(folder) || fs::is_empty(folder);
}

TEST_P(InstallRoadTest, SignsInInstallsAndSwapsTheSkinByClicks) {
    start_server();
    start_program();
    const unsigned long window = wait_for_window();
    ASSERT_NE(window, 0u);
    const std::string home = folder_.folder() + "home/";
    const fs::path brand = home + ".vst3/Norvalinth";
    const fs::path product = brand / "Quenvold";
    ScreenHarness model;
    start_layout_model(home + ".vst3/");
    model.run_frames();
    cv::Mat shot = screenshot(window, "install_road_1_signed_out");
    ASSERT_FALSE(shot.empty());

    shot = type_into(window, "install_road_1_email_active", shot,
                     item_rect(model, ItemKind::InputText, EMAIL_FIELD_LABEL), DEMO_EMAIL);
    shot = type_into(window, "install_road_1_password_active", shot,
                     item_rect(model, ItemKind::InputText, PASSWORD_FIELD_LABEL), DEMO_PASSWORD);
    click_at(window, item_rect(model, ItemKind::Button, LOG_IN_LABEL));
    std::strcpy(email_input, DEMO_EMAIL);
    std::strcpy(password_input, DEMO_PASSWORD);
    model.click(LOG_IN_LABEL);
    ASSERT_TRUE(user_verified) << "the layout model could not sign in";
    // The screens below the button take their places in the next frame.
    model.run_frames();
    // The program writes its configuration once its user is signed in.
    ASSERT_TRUE(wait_until([&] { return fs::exists(program_folder_ / "Vornel.cfg"); }))
        << "no sign-in: " << program_log();
    shot = screenshot(window, "install_road_2_signed_in");

    click_at(window, item_rect(model, ItemKind::Combo, PRODUCT_COMBO_LABEL));
    model.click(PRODUCT_COMBO_LABEL);
    model.run_frames();
    const cv::Rect entry = item_rect(model, ItemKind::Selectable, ROAD_PRODUCT);
    shot = wait_for_change(window, "install_road_3_product_list", shot, entry);
    click_at(window, entry);
    model.click(ROAD_PRODUCT);
    model.run_frames();
    ASSERT_NE(selected_version, nullptr);
    const cv::Rect install = item_rect(model, ItemKind::Button, "INSTALL");
    shot = wait_for_change(window, "install_road_4_chosen", shot, install);
    click_at(window, install);

    // Complete once the last package is extracted and its zip deleted.
    ASSERT_TRUE(wait_until([&] { return fs::exists(brand / "Models/Fuzz.model") && holds_no_file(home + "Downloads"); }))
        << program_log();
    EXPECT_EQ(read_file(product / "Quenvold.vst3/Contents/Resources/moduleinfo.json"),
              "{ \"Name\": \"Quenvold\", \"Version\": \"" + *selected_version + "\" }\n");
    EXPECT_TRUE(fs::exists(product / "Presets/Factory.preset"));
    const std::string parked_2d = read_file(product / "Quenvold_2D.qzb");
    const std::string active_3d = read_file(product / "Quenvold.qzb");
    model.run_frames();
    const cv::Rect swap = item_rect(model, ItemKind::Button, "SWAP GUI");
    shot = wait_for_change(window, "install_road_5_installed", shot, swap);
    click_at(window, swap);

    ASSERT_TRUE(wait_until([&] { return fs::exists(product / "Quenvold_3D.qzb"); })) << program_log();
    EXPECT_EQ(read_file(product / "Quenvold.qzb"), parked_2d);
    EXPECT_EQ(read_file(product / "Quenvold_3D.qzb"), active_3d);
    EXPECT_FALSE(fs::exists(product / "Quenvold_2D.qzb"));
    EXPECT_TRUE(fs::exists(product / "Quenvold_3D.qzh"));
    // The skin row's label, under its button, names the other skin now.
    wait_for_change(window, "install_road_6_swapped", shot, skin_label_rect(model));

    ASSERT_TRUE(request_close(display_.name(), window));
    int status = 0;
    ASSERT_TRUE(wait_for_exit(program_, WINDOW_LIMIT, status)) << "the program did not end after the close";
    program_ = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << ": " << program_log();
}

INSTANTIATE_TEST_SUITE_P(Road, InstallRoadTest,
                         testing::Values(WindowCase{"install_road", Server::Normal, nullptr, false, false, 694, 886,
                                                    nullptr}),
                         [](const testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

}  // namespace
