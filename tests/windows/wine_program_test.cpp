// The Windows program, Vornel.exe, under Wine on a private X server, against
// the local server program: the window's size, that it stays on top and
// cannot be resized, and its scale at 150% on a 1080-pixel work area;
// sign-in, install into the prefix's Common Files VST3 folder, skin swap and
// uninstall by clicks; Vornel.cfg beside the program, for its user alone,
// written and read back at the next start; a destination folder with letters
// beyond ASCII; a product word that ends in a dot, installed, updated and
// uninstalled; paths past the longest path of the ANSI file functions
// refused before anything moves; the self-update through a renamed running
// program that starts the new one. The Wine session (prefix, wineserver,
// X server, a work area of 1600 by 1080) is made by wine_session.sh before
// this runs.
// Screenshots stay in the build folder (wine_screenshots/).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <sys/wait.h>

#include "app_state.h"
#include "choosers.h"
#include "close_request.h"
#include "config_file.h"
#include "dev_server.h"
#include "folder_snapshot.h"
#include "processes.h"
#include "screen_harness.h"
#include "sign_in.h"
#include "startup.h"
#include "temp_folder.h"
#include "uninstall.h"
#include "uninstall_all.h"
#include "wait_until.h"
#include "zip_writer.h"

namespace fs = std::filesystem;

namespace {

const fs::path WINDOWS_BUILD = WINDOWS_BUILD_DIR;
const fs::path SESSION = WINDOWS_BUILD / "wine";
const std::string LINUX_RUN_DIR = VORNEL_RUN_DIR;
const std::string SCREENSHOTS = SCREENSHOT_DIR;
const char* const PROGRAM_FILES[] = {"Vornel.exe", "sky.png", "Norvalinth.png", "font.TTF"};
const char WINE[] = "/usr/lib/wine/wine64";
const char PRODUCT[] = "Quenvold Bass Edition";
// Its word "Dr." names the folder "Dr" under Windows.
const char DR_FUZZ[] = "Dr. Fuzz";
// Client area of the window with the signed-out and signed-in screens.
constexpr int CLIENT_WIDTH = 694;
constexpr int CLIENT_HEIGHT = 886;
// The work area that wine_session.sh gives.
const cv::Size WORK_AREA(1600, 1080);
// Where the registry keeps the screen's scale in dots per inch: 96 is 100%.
const char DESKTOP_KEY[] = "HKCU\\Control Panel\\Desktop";
// Keys typed before Wine has given the window the keyboard are lost.
constexpr int TYPING_ATTEMPTS = 3;
constexpr auto TYPED_TEXT_LIMIT = std::chrono::seconds(10);
// Where an input field's first characters stand, right of its cursor
// before typing and left of it after: only typed text changes it.
constexpr int TEXT_START_LEFT = 8;
constexpr int TEXT_START_WIDTH = 40;

// The session's variables (WINEPREFIX, DISPLAY, ...), as NAME=value.
std::vector<std::string> session_environment() {
    std::istringstream lines(command_output({PROJECT_DIR "/tools/windows/wine_session.sh", "env", SESSION.string()}));
    std::vector<std::string> environment;
    for (std::string line; std::getline(lines, line);) environment.push_back(line);
    return environment;
}

std::string variable(const std::vector<std::string>& environment, const std::string& name) {
    for (const std::string& line : environment) {
        if (line.rfind(name + "=", 0) == 0) return line.substr(name.size() + 1);
    }
    return "";
}

// Bytes of the ANSI code page (Windows-1252) for the folder names below.
const std::string E_ACUTE = "\xe9";
const std::string O_UMLAUT = "\xf6";

// "694x886" as a size.
cv::Size size_of(const std::string& text) {
    int width = 0;
    int height = 0;
    std::sscanf(text.c_str(), "%dx%d", &width, &height);
    return cv::Size(width, height);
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

// Where the real program draws its widgets: its own frame code, run
// headless against the same server (the screen harness), led through the
// same steps. It never installs: it only looks at the same folder name.
void start_layout_model(const std::string& destination) {
    show_normal_screens();
    destination_folder = destination;
    config_written = true;
}

std::string masked(std::string text) {
    for (char& c : text) c = static_cast<char>(static_cast<unsigned char>(c) ^ CONFIG_BYTE_MASK);
    return text;
}

std::vector<std::string> config_lines(const fs::path& file) {
    std::istringstream content(read_file(file));
    std::vector<std::string> lines;
    for (std::string line; std::getline(content, line);) lines.push_back(masked(line));
    return lines;
}

class WineProgramTest : public testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(WINE)) GTEST_SKIP() << "Wine cannot run here: " << WINE << " is missing (Debian package wine64)";
        ASSERT_TRUE(fs::exists(WINDOWS_BUILD / "Vornel.exe")) << "no Windows build: run ./run windows";
        ASSERT_TRUE(fs::exists(SESSION / "display")) << "no Wine session: " << SESSION;
        environment_ = session_environment();
        prefix_ = variable(environment_, "WINEPREFIX");
        display_ = variable(environment_, "DISPLAY");
        ASSERT_FALSE(port_open(DEV_SERVER_PORT)) << "port " << DEV_SERVER_PORT << " is taken";
        fs::create_directories(SCREENSHOTS);
        for (const char* file : PROGRAM_FILES) fs::copy_file(WINDOWS_BUILD / file, folder_.path() / file);
        common_vst3_ = prefix_ / "drive_c/Program Files/Common Files/VST3";
        fs::remove_all(common_vst3_ / "Norvalinth");
    }

    void TearDown() override {
        stop_process(program_);
        stop_process(server_);
        if (serving_in_process_) stop_dev_server();
        if (scaled_) command_output({WINE, "reg", "delete", DESKTOP_KEY, "/v", "LogPixels", "/f"}, environment_);
    }

    // The local server in this process, serving a catalog of the test's own.
    void serve_in_process(const DevCatalog& catalog) {
        reset_dev_server();
        set_dev_catalog(catalog);
        serving_in_process_ = start_dev_server(DEV_SERVER_PORT, std::string(CERTS_DIR) + "/server.pem",
                                               std::string(CERTS_DIR) + "/server.key");
        ASSERT_TRUE(serving_in_process_) << "port " << DEV_SERVER_PORT;
    }

    // The scale of the screen for the programs started from now on.
    void set_screen_scale(int dots_per_inch) {
        scaled_ = true;
        command_output({WINE, "reg", "add", DESKTOP_KEY, "/v", "LogPixels", "/t", "REG_DWORD", "/d",
                        std::to_string(dots_per_inch), "/f"},
                       environment_);
    }

    // What Windows knows of the program's window and cannot be seen on the
    // X server (window_probe.cpp), by name.
    std::map<std::string, std::string> probe_window() {
        std::istringstream lines(command_output({WINE, (WINDOWS_BUILD / "window_probe.exe").string()}, environment_));
        std::map<std::string, std::string> values;
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const size_t equals = line.find('=');
            if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
        }
        EXPECT_FALSE(values.empty()) << "Windows knows no window of the program";
        return values;
    }

    void start_server(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> command = {LINUX_RUN_DIR + "/vornel_dev_server", "--port",
                                            std::to_string(DEV_SERVER_PORT), "--certs", CERTS_DIR};
        command.insert(command.end(), extra.begin(), extra.end());
        server_ = start_process(command, {"", {}, folder_.folder() + "server.log"});
        ASSERT_GT(server_, 0);
        ASSERT_TRUE(wait_until([] { return port_open(DEV_SERVER_PORT); })) << read_file(folder_.path() / "server.log");
    }

    void start_program(const std::string& log_name) {
        program_ = start_process({WINE, "Vornel.exe"}, {folder_.folder(), environment_, folder_.folder() + log_name});
        ASSERT_GT(program_, 0);
    }

    std::vector<std::string> xdotool(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "xdotool");
        ScopedEnv display("DISPLAY", display_);
        std::istringstream output(command_output(arguments));
        std::vector<std::string> lines;
        for (std::string line; std::getline(output, line);) lines.push_back(line);
        return lines;
    }

    // Starts the program and waits for its window, whose client area's
    // corner becomes the origin of the clicks; 0 when no window shows.
    unsigned long open_window(const std::string& log_name) {
        start_program(log_name);
        const unsigned long window = wait_for_window(log_name);
        if (window != 0) origin_ = client_area(window).tl();
        return window;
    }

    // The program's visible window; 0 when there is none within the limit.
    unsigned long wait_for_window(const std::string& log_name) {
        unsigned long window = 0;
        wait_until([&] {
            const std::vector<std::string> found = xdotool({"search", "--onlyvisible", "--name", "^Norvalinth Vornel$"});
            if (!found.empty()) window = std::stoul(found.front());
            return window != 0;
        });
        EXPECT_NE(window, 0u) << "no window: " << read_file(folder_.path() / log_name);
        return window;
    }

    // Where the program draws, inside the frame that Wine draws itself
    // without a window manager: the window's one child window, the client area.
    cv::Rect client_area(unsigned long window) {
        ScopedEnv display("DISPLAY", display_);
        // A child line: "0x800034 (has no name): ()  694x886+3+22  +4+23".
        const std::regex child(R"(\(\)\s+(\d+)x(\d+)\+(\d+)\+(\d+))");
        cv::Rect area;
        wait_until([&] {
            std::istringstream lines(command_output({"xwininfo", "-children", "-id", std::to_string(window)}));
            std::smatch found;
            for (std::string line; std::getline(lines, line);) {
                if (!std::regex_search(line, found, child)) continue;
                area = cv::Rect(std::stoi(found[3]), std::stoi(found[4]), std::stoi(found[1]), std::stoi(found[2]));
                return true;
            }
            return false;
        });
        EXPECT_FALSE(area.empty()) << "no client area in window " << window;
        return area;
    }

    cv::Mat screenshot(unsigned long window, const std::string& name) {
        const std::string file = SCREENSHOTS + "/" + name + ".png";
        ScopedEnv display("DISPLAY", display_);
        command_output({"import", "-window", std::to_string(window), file});
        return cv::imread(file, cv::IMREAD_COLOR);
    }

    void click_at(unsigned long window, const cv::Rect& rect) {
        const cv::Point centre = origin_ + (rect.tl() + rect.br()) / 2;
        xdotool({"mousemove", "--window", std::to_string(window), std::to_string(centre.x), std::to_string(centre.y),
                 "click", "1"});
    }

    // Whether two shots of the window at the same size differ in rect
    // (client coordinates).
    bool differ_in(const cv::Mat& shot, const cv::Mat& other, const cv::Rect& rect) const {
        const cv::Rect inside = (rect + origin_) & cv::Rect(0, 0, shot.cols, shot.rows);
        cv::Mat difference;
        cv::absdiff(shot(inside), other(inside), difference);
        return cv::countNonZero(difference.reshape(1)) > 0;
    }

    bool same_size(const cv::Mat& shot, const cv::Mat& other) const {
        return !shot.empty() && !other.empty() && shot.size() == other.size();
    }

    // True, with the screenshot in shot, once the window shows something
    // else in rect at the size it had, within the limit. While a download
    // or an installation runs the window is lower: that is no change yet.
    bool shows_change(unsigned long window, const std::string& name, const cv::Mat& before, const cv::Rect& rect,
                      cv::Mat& shot, std::chrono::milliseconds limit = WAIT_LIMIT) {
        return wait_until(
            [&] {
                shot = screenshot(window, name);
                if (before.empty()) return !shot.empty();
                return same_size(shot, before) && differ_in(shot, before, rect);
            },
            limit);
    }

    // The window once it shows something else in rect at the size it had.
    cv::Mat wait_for_change(unsigned long window, const std::string& name, const cv::Mat& before,
                            const cv::Rect& rect) {
        cv::Mat shot;
        EXPECT_TRUE(shows_change(window, name, before, rect, shot)) << name;
        return shot;
    }

    // The window once it shows in rect what reference shows there again.
    cv::Mat wait_for_return(unsigned long window, const std::string& name, const cv::Mat& reference,
                            const cv::Rect& rect) {
        cv::Mat shot;
        EXPECT_TRUE(wait_until([&] {
            shot = screenshot(window, name);
            return same_size(shot, reference) && !differ_in(shot, reference, rect);
        })) << name;
        return shot;
    }

    // The window at the height of reference again: the panel is ready once
    // more after its download and installation, which lower it.
    void wait_for_full_height(unsigned long window, const std::string& name, const cv::Mat& reference) {
        EXPECT_TRUE(wait_until([&] { return same_size(screenshot(window, name), reference); })) << name;
    }

    // Types into an input field once it is active (it draws its cursor), and
    // types again where the field's start shows no text: on a loaded machine
    // keys can go before Wine has given the window the keyboard.
    cv::Mat type_into(unsigned long window, const std::string& name, const cv::Mat& before, const cv::Rect& field,
                      const std::string& text) {
        click_at(window, field);
        const cv::Mat active = wait_for_change(window, name, before, field);
        const cv::Rect text_start(field.x + TEXT_START_LEFT, field.y, TEXT_START_WIDTH, field.height);
        for (int attempt = 1; attempt <= TYPING_ATTEMPTS; ++attempt) {
            xdotool({"type", "--delay", "20", text});
            cv::Mat typed;
            if (shows_change(window, name + "_typed", active, text_start, typed, TYPED_TEXT_LIMIT)) return active;
            click_at(window, field);
        }
        ADD_FAILURE() << "the typed text never reached the field: " << name;
        return active;
    }

    void close_and_expect_exit_0(unsigned long window, const std::string& log_name) {
        ASSERT_TRUE(request_close(display_, window));
        int status = 0;
        ASSERT_TRUE(wait_for_exit(program_, std::chrono::seconds(30), status)) << "no exit after the close";
        program_ = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "status " << status << ": " << read_file(folder_.path() / log_name);
    }

    // Signs in by clicking LOG IN, typing the account first unless the
    // fields were filled from Vornel.cfg; the model does the same.
    cv::Mat sign_in(unsigned long window, ScreenHarness& model, const std::string& name, bool type_account) {
        model.run_frames();
        cv::Mat shot = screenshot(window, name + "_signed_out");
        if (type_account) {
            shot = type_into(window, name + "_email", shot, item_rect(model, ItemKind::InputText, EMAIL_FIELD_LABEL),
                             DEMO_EMAIL);
            shot = type_into(window, name + "_password", shot,
                             item_rect(model, ItemKind::InputText, PASSWORD_FIELD_LABEL), DEMO_PASSWORD);
        }
        click_at(window, item_rect(model, ItemKind::Button, LOG_IN_LABEL));
        std::strcpy(email_input, DEMO_EMAIL);
        std::strcpy(password_input, DEMO_PASSWORD);
        model.click(LOG_IN_LABEL);
        EXPECT_TRUE(user_verified) << "the layout model could not sign in";
        model.run_frames();
        return shot;
    }

    // Opens the shown combo and chooses the entry, in the window and in the
    // model, and waits until the combo shows it.
    cv::Mat choose_in_combo(unsigned long window, ScreenHarness& model, const std::string& name, cv::Mat shot,
                            const std::string& combo_label, const std::string& entry_label) {
        const cv::Rect combo = item_rect(model, ItemKind::Combo, combo_label);
        click_at(window, combo);
        model.click(combo_label);
        model.run_frames();
        const cv::Rect entry = item_rect(model, ItemKind::Selectable, entry_label);
        shot = wait_for_change(window, name + "_list", shot, entry);
        click_at(window, entry);
        model.click(entry_label);
        model.run_frames();
        return wait_for_change(window, name + "_chosen", shot, combo);
    }

    // Clicks the panel's button, INSTALL or UPDATE. Complete once installed
    // holds and every zip that it downloaded is deleted, the last one after
    // its extraction. The suites under Wine share the folder.
    void run_install(unsigned long window, ScreenHarness& model, const std::string& name, const std::string& label,
                     const std::function<bool()>& installed) {
        const std::set<std::string> before = downloads();
        click_at(window, item_rect(model, ItemKind::Button, label));
        EXPECT_TRUE(wait_until([&] {
            const std::set<std::string> now = downloads();
            return installed() && std::includes(before.begin(), before.end(), now.begin(), now.end());
        }))
            << read_file(folder_.path() / (name + ".log"));
        screenshot(window, name + "_installed");
        model.run_frames();
    }

    // Chooses the product and installs its first version into brand.
    cv::Mat install(unsigned long window, ScreenHarness& model, const std::string& name, cv::Mat shot,
                    const fs::path& brand) {
        const cv::Rect combo = item_rect(model, ItemKind::Combo, PRODUCT_COMBO_LABEL);
        shot = wait_for_change(window, name + "_signed_in", shot, combo);
        shot = choose_in_combo(window, model, name, shot, PRODUCT_COMBO_LABEL, PRODUCT);
        run_install(window, model, name, "INSTALL", [&] { return fs::exists(brand / "Models/Fuzz.model"); });
        return shot;
    }

    // What a first run wrote beside the program: the demo account and the
    // destination folder (narrow text).
    void write_configuration(const std::string& destination) {
        std::string email;
        std::string password;
        encode_config_field(DEMO_EMAIL, EMAIL_KEY_ALPHABET, email);
        encode_config_field(DEMO_PASSWORD, PASSWORD_KEY_ALPHABET, password);
        write_file(folder_.path() / "Vornel.cfg",
                   masked(email) + "\n" + masked(password) + "\n" + masked(destination) + "\n");
    }

    // The names in the Downloads folders of the prefix's users.
    std::set<std::string> downloads() {
        std::set<std::string> names;
        for (const fs::directory_entry& user : fs::directory_iterator(prefix_ / "drive_c/users")) {
            const fs::path folder = user.path() / "Downloads";
            if (!fs::exists(folder)) continue;
            for (const fs::directory_entry& file : fs::directory_iterator(folder)) names.insert(file.path().string());
        }
        return names;
    }

    TempFolder folder_;
    std::vector<std::string> environment_;
    fs::path prefix_;
    fs::path common_vst3_;
    std::string display_;
    cv::Point origin_;
    pid_t server_ = -1;
    pid_t program_ = -1;
    bool serving_in_process_ = false;
    bool scaled_ = false;
};

TEST_F(WineProgramTest, InstallsSwapsAndUninstallsInCommonFilesAndWritesTheConfigurationBesideTheProgram) {
    start_server();
    start_program("road.log");
    const unsigned long window = wait_for_window("road.log");
    ASSERT_NE(window, 0u);
    const cv::Rect client = client_area(window);
    EXPECT_EQ(client.size(), cv::Size(CLIENT_WIDTH, CLIENT_HEIGHT));
    origin_ = client.tl();
    std::map<std::string, std::string> state = probe_window();
    EXPECT_EQ(state["topmost"], "1");
    EXPECT_EQ(state["resizable"], "0");

    const std::string destination = "C:\\Program Files\\Common Files\\VST3\\";
    ScreenHarness model;
    start_layout_model(common_vst3_.string() + "/");
    cv::Mat shot = sign_in(window, model, "road", true);
    const fs::path config = folder_.path() / "Vornel.cfg";
    ASSERT_TRUE(wait_until([&] { return fs::exists(config); })) << "no sign-in: " << read_file(folder_.path() / "road.log");
    // Written whole: the account as typed, and the default destination.
    ASSERT_TRUE(wait_until([&] { return config_lines(config).size() == 3; }));
    const std::vector<std::string> lines = config_lines(config);
    std::string email;
    std::string password;
    decode_config_field(lines[0], EMAIL_KEY_ALPHABET, email);
    decode_config_field(lines[1], PASSWORD_KEY_ALPHABET, password);
    EXPECT_EQ(email, DEMO_EMAIL);
    EXPECT_EQ(password, DEMO_PASSWORD);
    EXPECT_EQ(lines[2], destination);
    // Wine gives the file a mode from its access list: one for the user
    // alone keeps everyone else out (the group is the user's own).
    EXPECT_EQ(fs::status(config).permissions() & fs::perms::others_all, fs::perms::none);

    const fs::path brand = common_vst3_ / "Norvalinth";
    const fs::path product = brand / "Quenvold";
    shot = install(window, model, "road", shot, brand);
    EXPECT_TRUE(fs::exists(product / "Quenvold.vst3/Contents/Resources/moduleinfo.json"));
    EXPECT_TRUE(fs::exists(product / "Presets/Factory.preset"));
    const std::string parked_2d = read_file(product / "Quenvold_2D.qzb");

    const cv::Rect swap = item_rect(model, ItemKind::Button, "SWAP GUI");
    shot = wait_for_change(window, "road_installed", shot, swap);
    click_at(window, swap);
    ASSERT_TRUE(wait_until([&] { return fs::exists(product / "Quenvold_3D.qzb"); }));
    EXPECT_EQ(read_file(product / "Quenvold.qzb"), parked_2d);
    EXPECT_FALSE(fs::exists(product / "Quenvold_2D.qzb"));

    click_at(window, item_rect(model, ItemKind::Button, UNINSTALL_LABEL));
    EXPECT_TRUE(wait_until([&] { return !fs::exists(product); })) << "the product is still installed";
    screenshot(window, "road_uninstalled");
    close_and_expect_exit_0(window, "road.log");
}

TEST_F(WineProgramTest, At150PercentTheWindowIsLoweredToFitA1080PixelWorkArea) {
    set_screen_scale(144);
    start_server();
    const unsigned long window = open_window("scaled.log");
    ASSERT_NE(window, 0u);
    screenshot(window, "scaled");
    std::map<std::string, std::string> state = probe_window();
    ASSERT_EQ(size_of(state["work_area"]), WORK_AREA);
    const cv::Size outer = size_of(state["window"]);
    const cv::Size client = size_of(state["client"]);
    EXPECT_LE(outer.height, WORK_AREA.height);
    // No lower than it must: the scale at which the same frame, run headless,
    // fits what the frame around it leaves of the work area.
    ContentScale fitted{};
    {
        ScreenHarness context;
        fitted = content_scale_to_fit({1.5f, 1.5f}, WORK_AREA.height - (outer.height - client.height));
    }
    EXPECT_LT(fitted.x, 1.5f);
    EXPECT_GT(fitted.x, 1.0f);
    ScreenHarness model(fitted.x);
    start_layout_model("");
    model.run_frames();
    EXPECT_EQ(client, cv::Size(model.window_size().width, model.window_size().height));
    close_and_expect_exit_0(window, "scaled.log");
}

TEST_F(WineProgramTest, ReadsTheConfigurationBackAndInstallsIntoAFolderBeyondAscii) {
    // What a first run wrote: the account and a folder with é and ö, in the
    // ANSI code page.
    const std::string destination = "C:\\Caf" + E_ACUTE + " Plug-ins\\G" + O_UMLAUT + "teborg\\";
    write_configuration(destination);
    // The same names as Wine shows them to Linux, in UTF-8.
    const fs::path folder = prefix_ / "drive_c/Caf\u00e9 Plug-ins/G\u00f6teborg";
    const fs::path brand = folder / "Norvalinth";
    fs::remove_all(prefix_ / "drive_c/Caf\u00e9 Plug-ins");

    start_server();
    const unsigned long window = open_window("beyond_ascii.log");
    ASSERT_NE(window, 0u);
    ScreenHarness model;
    start_layout_model(folder.string() + "/");
    // The fields hold the stored account: LOG IN alone signs in.
    cv::Mat shot = sign_in(window, model, "beyond_ascii", false);
    shot = install(window, model, "beyond_ascii", shot, brand);
    EXPECT_TRUE(fs::exists(brand / "Quenvold/Quenvold.vst3/Contents/Resources/moduleinfo.json"));
    EXPECT_FALSE(fs::exists(common_vst3_ / "Norvalinth"));
    close_and_expect_exit_0(window, "beyond_ascii.log");
}

// Windows drops the trailing dot of "Dr." at every use of the folder: the
// extraction, the install check, the update's clean-up and the uninstall
// all find "Dr".
TEST_F(WineProgramTest, AWordThatEndsInADotInstallsUpdatesKeepingThePresetsAndUninstalls) {
    DevCatalog catalog = demo_catalog();
    catalog.products.push_back({DR_FUZZ, {"2.0", "3.1", "1.0", "1.5", "NULL", "1.1"}});
    catalog.accounts[0].products.push_back(DR_FUZZ);
    ASSERT_NO_FATAL_FAILURE(serve_in_process(catalog));
    const unsigned long window = open_window("dot.log");
    ASSERT_NE(window, 0u);

    // The model runs on Linux, which keeps the dot: its destination holds
    // "Dr." as a link to the folder that the program makes, so that it
    // draws the panel as the program does.
    const fs::path brand = common_vst3_ / "Norvalinth";
    const fs::path product = brand / "Dr";
    const fs::path model_destination = folder_.path() / "model";
    fs::create_directories(model_destination / "Norvalinth");
    fs::create_directory_symlink(product, model_destination / "Norvalinth" / "Dr.");
    ScreenHarness model;
    start_layout_model(model_destination.string() + "/");
    cv::Mat shot = sign_in(window, model, "dot", true);
    const cv::Rect combo = item_rect(model, ItemKind::Combo, PRODUCT_COMBO_LABEL);
    shot = wait_for_change(window, "dot_signed_in", shot, combo);
    shot = choose_in_combo(window, model, "dot", shot, PRODUCT_COMBO_LABEL, DR_FUZZ);
    const fs::path module_info = product / "Dr..vst3/Contents/Resources/moduleinfo.json";
    run_install(window, model, "dot", "INSTALL", [&] { return fs::exists(brand / "PwrCabs/Dr._8x10_Stack.wav"); });
    EXPECT_EQ(read_file(module_info), "{ \"Name\": \"Dr.\", \"Version\": \"2.0\" }\n");
    EXPECT_TRUE(fs::exists(brand / "Models/Fuzz.model"));
    EXPECT_FALSE(fs::exists(brand / "Dr."));
    // The skin row shows once the installation has ended.
    shot = wait_for_change(window, "dot_installed", shot, item_rect(model, ItemKind::Button, "SWAP GUI"));

    write_file(product / "Presets/Mine.preset", "the user's own");
    shot = choose_in_combo(window, model, "dot_update", shot, VERSION_COMBO_LABEL, "1.5");
    run_install(window, model, "dot_update", "UPDATE",
                [&] { return read_file(module_info).find("\"1.5\"") != std::string::npos; });
    EXPECT_EQ(read_file(product / "Presets/Mine.preset"), "the user's own");
    EXPECT_NE(read_file(brand / "PwrCabs/Dr._8x10_Stack.wav").find(" 1.1\n"), std::string::npos);

    // The button that the update hid is back once the update has ended.
    const cv::Rect uninstall = item_rect(model, ItemKind::Button, UNINSTALL_LABEL);
    wait_for_return(window, "dot_updated", shot, uninstall);
    click_at(window, uninstall);
    // The product folder, its cabinet files and, with no product folder
    // left, the shared Models folder.
    EXPECT_TRUE(wait_until([&] { return fs::exists(brand) && fs::is_empty(brand); }))
        << "still there: " << (fs::exists(product) ? "Dr " : "") << (fs::exists(brand / "Models") ? "Models " : "")
        << (fs::exists(brand / "PwrCabs") ? "PwrCabs" : "");
    screenshot(window, "dot_uninstalled");
    close_and_expect_exit_0(window, "dot.log");
}

// A plug-in file of the installed product that a running host holds, and a
// package entry whose name Windows refuses: the update names the file or
// the entry (the program writes its status to its log too) and changes
// nothing; once the file is free, the update goes through.
TEST_F(WineProgramTest, AnUpdateThatMeetsAHeldFileOrARefusedNameChangesNothing) {
    ASSERT_NO_FATAL_FAILURE(serve_in_process(demo_catalog()));
    const unsigned long window = open_window("held.log");
    ASSERT_NE(window, 0u);
    ScreenHarness model;
    start_layout_model(common_vst3_.string() + "/");
    cv::Mat shot = sign_in(window, model, "held", true);
    const fs::path brand = common_vst3_ / "Norvalinth";
    shot = install(window, model, "held", shot, brand);
    const cv::Rect update = item_rect(model, ItemKind::Button, "UPDATE");
    // The panel ready again, its button reading UPDATE: where each try starts.
    const cv::Mat ready = wait_for_change(window, "held_ready", shot, update);
    write_file(brand / "Quenvold/Presets/Mine.preset", "the user's own");
    const FolderSnapshot before = snapshot_folder(brand);
    const std::set<std::string> downloads_before = downloads();
    const std::string failed = "Installation of Quenvold Bass Edition 2.0.1 failed: ";
    auto logged = [&](const std::string& text) {
        return wait_until([&] { return read_file(folder_.path() / "held.log").find(text) != std::string::npos; });
    };

    const std::string held = "C:\\Program Files\\Common Files\\VST3\\Norvalinth\\Quenvold\\Quenvold.vst3\\Contents\\"
                             "Resources\\moduleinfo.json";
    const fs::path holder_ready = folder_.path() / "held.ready";
    const pid_t holder = start_process({WINE, (WINDOWS_BUILD / "tests/windows/hold_file.exe").string(), held,
                                        "Z:" + holder_ready.string()},
                                       {folder_.folder(), environment_, folder_.folder() + "holder.log"});
    ASSERT_TRUE(wait_until([&] { return fs::exists(holder_ready); })) << read_file(folder_.path() / "holder.log");
    click_at(window, update);
    EXPECT_TRUE(logged(failed + "a file is in use: " + held)) << read_file(folder_.path() / "held.log");
    wait_for_full_height(window, "held_in_use", ready);
    EXPECT_EQ(snapshot_folder(brand), before);
    stop_process(holder);

    // A name with "?" in it.
    const fs::path refused = folder_.path() / "refused.zip";
    write_zip(refused, {{"Norvalinth/Quenvold/Quenvold.qzb", "3D skin"}, {"Norvalinth/Quenvold/Presets/What?.preset", "?"}});
    serve_file("/wp-content/uploads/products/quenvold/Norvalinth_Quenvold_Win_x86-64_2_0_1.zip", refused);
    click_at(window, update);
    EXPECT_TRUE(logged(failed + "the name is not allowed on this system: Norvalinth/Quenvold/Presets/What?.preset"))
        << read_file(folder_.path() / "held.log");
    wait_for_full_height(window, "held_refused", ready);
    EXPECT_EQ(snapshot_folder(brand), before);

    // The same version again, with nothing in the way: the zips go, and
    // nothing changes but what the package brings, which is the same.
    reset_dev_server();
    set_dev_catalog(demo_catalog());
    run_install(window, model, "held", "UPDATE", [&] { return downloads() == downloads_before; });
    EXPECT_EQ(snapshot_folder(brand), before);
    close_and_expect_exit_0(window, "held.log");
}

// A destination of 215 characters holding a product whose preset reaches
// 283, as a program without these checks left it: past the 259 characters
// of the ANSI file functions, where Wine reads another folder and a removal
// never ends. UPDATE, UNINSTALL and UNINSTALL ALL are refused at once with
// their lines (the program writes its status to its log too), nothing is
// downloaded, moved or removed, and the program closes when asked.
TEST_F(WineProgramTest, PathsPastTheLongestPathAreRefusedBeforeAnythingMoves) {
    // "C:\" and four folders of 52 characters and their backslashes.
    const std::string folder_name(52, 'd');
    std::string destination = "C:\\";
    fs::path folder = prefix_ / "drive_c";
    for (int level = 0; level < 4; ++level) {
        destination += folder_name + "\\";
        folder /= folder_name;
    }
    ASSERT_EQ(destination.size(), 215u);
    const fs::path brand = folder / "Norvalinth";
    const std::string preset_name = std::string(33, 'p') + ".preset";
    const std::string preset = destination + "Norvalinth\\Quenvold\\Presets\\" + preset_name;
    ASSERT_EQ(preset.size(), 283u);
    fs::remove_all(prefix_ / "drive_c" / folder_name);
    write_file(brand / "Quenvold/Quenvold.vst3", "plug-in");
    write_file(brand / "Quenvold/Presets" / preset_name, "the user's own");
    write_file(brand / "Models/Fuzz.model", "model");
    write_configuration(destination);

    start_server();
    const unsigned long window = open_window("long.log");
    ASSERT_NE(window, 0u);
    ScreenHarness model;
    start_layout_model(folder.string() + "/");
    cv::Mat shot = sign_in(window, model, "long", false);
    const cv::Rect combo = item_rect(model, ItemKind::Combo, PRODUCT_COMBO_LABEL);
    shot = wait_for_change(window, "long_signed_in", shot, combo);
    // The panel shows UPDATE in the frame that shows the product chosen.
    choose_in_combo(window, model, "long", shot, PRODUCT_COMBO_LABEL, PRODUCT);

    const FolderSnapshot before = snapshot_folder(brand);
    const std::set<std::string> downloads_before = downloads();
    const std::string too_long = "the path of " + preset + " is longer than 259 characters";
    const struct {
        std::string button;
        std::string line;
    } refusals[] = {
        {"UPDATE", "Installation of Quenvold Bass Edition 2.0.1 failed: the destination folder's path is too long to "
                   "install into"},
        {UNINSTALL_LABEL, "Uninstall of Quenvold Bass Edition failed: " + too_long},
        {UNINSTALL_ALL_LABEL, "Uninstall of all products failed: " + too_long},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.button);
        click_at(window, item_rect(model, ItemKind::Button, refusal.button));
        EXPECT_TRUE(wait_until([&] {
            return read_file(folder_.path() / "long.log").find(refusal.line) != std::string::npos;
        })) << read_file(folder_.path() / "long.log");
        screenshot(window, "long_refused");
        EXPECT_EQ(snapshot_folder(brand), before);
        EXPECT_EQ(downloads(), downloads_before);
    }
    close_and_expect_exit_0(window, "long.log");
    fs::remove_all(prefix_ / "drive_c" / folder_name);
}

TEST_F(WineProgramTest, UpdatesItselfThroughTheRenamedRunningProgram) {
    // The update package brings the program files under a newer version; its
    // program file carries a few more bytes (Windows ignores what follows
    // the image), so that the installed one tells which it is.
    const fs::path served = folder_.path() / "served";
    fs::create_directories(served);
    for (const char* file : PROGRAM_FILES) fs::copy_file(WINDOWS_BUILD / file, served / file);
    const std::string new_program = read_file(served / "Vornel.exe") + "served update";
    write_file(served / "Vornel.exe", new_program);
    start_server({"--latest-version", "1.5.0", "--files", served.string(), "--program-name", "Vornel.exe"});
    start_program("update.log");
    const unsigned long window = wait_for_window("update.log");
    ASSERT_NE(window, 0u);
    ScreenHarness model;
    start_layout_model("");
    check_latest_version();
    model.run_frames(2);
    // The offer alone: the window is as low as the frame asks for.
    const cv::Rect client = client_area(window);
    EXPECT_EQ(client.size(), cv::Size(model.window_size().width, model.window_size().height));
    origin_ = client.tl();
    screenshot(window, "update_offer");
    click_at(window, item_rect(model, ItemKind::Button, "UPDATE AND RESTART"));

    // The old program ends once the new one is started...
    int status = 0;
    ASSERT_TRUE(wait_for_exit(program_, std::chrono::seconds(60), status))
        << "the old program still runs: " << read_file(folder_.path() / "update.log");
    program_ = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    // ...which removes what the update moved aside and shows its window.
    EXPECT_TRUE(wait_until([&] {
        return !fs::exists(folder_.path() / "tmpVornel.exe") && !fs::exists(folder_.path() / "tmpsky.png");
    })) << "the leftovers stay";
    EXPECT_TRUE(read_file(folder_.path() / "Vornel.exe") == new_program) << "the program file was not replaced";
    unsigned long restarted = 0;
    EXPECT_TRUE(wait_until([&] {
        const std::vector<std::string> found = xdotool({"search", "--onlyvisible", "--name", "^Norvalinth Vornel$"});
        if (!found.empty()) restarted = std::stoul(found.front());
        return restarted != 0;
    })) << "the new program shows no window";
    if (restarted != 0) {
        screenshot(restarted, "update_restarted");
        request_close(display_, restarted);
    }
}

}  // namespace
