// The install panel through real frames: downloads from the local HTTPS
// server on the worker thread, real zips in the Downloads folder, the
// install layout in a temporary destination.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app_state.h"
#include "choosers.h"
#include "destination_row.h"
#include "dev_server.h"
#include "dev_server_fixture.h"
#include "extraction.h"
#include "folder_snapshot.h"
#include "install_panel.h"
#include "panel_folder_queries.h"
#include "panel_screen.h"
#include "platform.h"
#include "sign_in.h"
#include "staged_install.h"
#include "string_functions.h"
#include "uninstall.h"
#include "uninstall_all.h"
#include "wait_until.h"
#include "zip_fixtures.h"
#include "zip_writer.h"

namespace fs = std::filesystem;

namespace {

const char PRODUCTS[] = "/wp-content/uploads/products/";
const char QUENVOLD[] = "Quenvold Bass Edition";
const char TALDORVINE[] = "Taldorvine Amp Suite";
// Not in the demo catalog: its package is served from a file of the test.
const char BRAKMOOR[] = "Brakmoor Fuzz";
const std::string BRAKMOOR_ZIP_PATH = std::string(PRODUCTS) + "brakmoor/Norvalinth_Brakmoor_Win_x86-64_1_0.zip";
const std::string QUENVOLD_ZIP_PATH = std::string(PRODUCTS) + "quenvold/Norvalinth_Quenvold_Win_x86-64_2_0_1.zip";
const std::string MODELS_ZIP_PATH = std::string(PRODUCTS) + "models/Norvalinth_Models_3_1.zip";
const std::string TALDORVINE_1_5_2_ZIP_PATH =
    std::string(PRODUCTS) + "taldorvine/Norvalinth_Taldorvine_Win_x86-64_1_5_2.zip";
const std::string TALDORVINE_2_1_0_ZIP_PATH =
    std::string(PRODUCTS) + "taldorvine/Norvalinth_Taldorvine_Win_x86-64_2_1_0.zip";
const std::string TALDORVINE_PWRCABS_ZIP_PATH = std::string(PRODUCTS) + "pwrcabs/Norvalinth_Taldorvine_PwrCabs_1_1.zip";

size_t count_of(const ScreenHarness& screen, ItemKind kind) {
    size_t count = 0;
    for (const ScreenItem& item : screen.items()) count += item.kind == kind;
    return count;
}

std::string progress_line(const std::string& product, const std::string& version, const std::string& label) {
    return "Downloading " + product + " " + version + " installation files... " + label;
}

void fail_once_the_old_version_is_aside(InstallMilestone milestone) {
    if (milestone == InstallMilestone::OldVersionSetAside) {
        throw fs::filesystem_error("rename", std::make_error_code(std::errc::device_or_resource_busy));
    }
}

// The installation step of the tests that follow it waits once its
// packages are staged, until the test lets it go on.
std::atomic<bool> installation_held{false};
std::atomic<bool> installation_reached{false};

void hold_once_staged(InstallMilestone milestone) {
    if (milestone != InstallMilestone::PackageStaged) return;
    installation_reached = true;
    wait_until([] { return !installation_held.load(); });
}

std::atomic<uint64_t> free_space_answer{0};
uint64_t (*free_space_of_the_answer)(const std::string&) = [](const std::string&) -> uint64_t {
    return free_space_answer.load();
};

class InstallPanel : public DevServerTest {
protected:
    void SetUp() override {
        DevServerTest::SetUp();
        show_panel_screens();
        operation_status.clear();
        busy = false;
        downloads_finished = false;
        install_step_done = false;
        frame_step_stand_in = run_recording_panel_queries;
    }

    void TearDown() override {
        frame_step_stand_in = nullptr;
        installation_held = false;
        // A worker left by a failed test must not outlive its server, and
        // an installation step reads the hooks until it has ended.
        DevServerTest::TearDown();
        wait_until([] { return worker_end.load() != WorkerEnd::Running; });
        install_milestone_hook = nullptr;
        set_free_space_override(nullptr);
        worker_stop = false;
    }

    // Types the demo account's credentials and clicks the button, as a user
    // does; the screens below the button take their places in the next frame.
    static void sign_in_demo(ScreenHarness& screen) {
        screen.run_frames();
        screen.type_into(EMAIL_FIELD_LABEL, DEMO_EMAIL);
        screen.type_into(PASSWORD_FIELD_LABEL, DEMO_PASSWORD);
        screen.click(LOG_IN_LABEL);
        ASSERT_TRUE(user_verified) << login_status;
        screen.run_frames();
    }

    // The demo catalog with more products, the demo account listing
    // products, signed in as a user does, installing into destination().
    void sign_in_listing(ScreenHarness& screen, const std::vector<DevProduct>& more,
                         const std::vector<std::string>& products) {
        DevCatalog catalog = demo_catalog();
        catalog.products.insert(catalog.products.end(), more.begin(), more.end());
        catalog.accounts[0].products = products;
        set_dev_catalog(catalog);
        destination_folder = destination();
        sign_in_demo(screen);
    }

    void choose_product(const std::string& product, const std::string& version, const std::string& models,
                        const std::string& pwrcabs) {
        choose(product, version, models, pwrcabs, destination());
    }

    std::string destination() const { return root_.folder() + "VST3/"; }
    static std::string installing_line() { return "Installing " + *selected_product + " " + *selected_version + "..."; }
    fs::path brand() const { return destination_folder + "Norvalinth"; }
    std::string product_folder_text() const {
        return destination_folder + "Norvalinth/" + (selected_product ? first_word(*selected_product) : "") + "/";
    }

    // Frames until the panel clears busy. Each frame in between draws the
    // progress line and bar, or the installing line, and nothing else, and
    // queries the product folder and nothing else; the progress lines are
    // collected in the order they were first seen. Transfers that the server
    // holds are released once a frame has shown release_at.
    std::vector<std::string> run_downloads(ScreenHarness& screen, const std::string& release_at = "") {
        std::vector<std::string> lines;
        const auto deadline = std::chrono::steady_clock::now() + WAIT_LIMIT;
        while (busy) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the panel is still waiting";
                return lines;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            screen.run_frames();
            if (!busy) break;
            const std::vector<std::string> texts = screen.texts();
            EXPECT_EQ(texts.size(), 1u);
            EXPECT_EQ(count_of(screen, ItemKind::Button), 0u);
            EXPECT_EQ(panel_folder_queries(), std::vector<std::string>{product_folder_text()});
            if (texts.empty()) continue;
            const bool installing = texts.back() == installing_line();
            EXPECT_EQ(count_of(screen, ItemKind::ProgressBar), installing ? 0u : 1u);
            if (installing) continue;
            if (lines.empty() || lines.back() != texts.back()) lines.push_back(texts.back());
            if (texts.back() == release_at) release_held_transfers();
        }
        return lines;
    }

    // A click on the panel's button and the frames until it is done.
    std::vector<std::string> install(ScreenHarness& screen) {
        screen.run_frames();
        const ScreenItem* button = panel_button(screen);
        if (!button) {
            ADD_FAILURE() << "no INSTALL or UPDATE button";
            return {};
        }
        screen.click(button->label);
        EXPECT_TRUE(busy);
        return run_downloads(screen);
    }

    std::vector<std::string> files_in_downloads() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(downloads())) names.push_back(entry.path().filename());
        return names;
    }

    // Brakmoor Fuzz 1.0 installed by the panel from a whole package.
    void install_brakmoor(ScreenHarness& screen);

    // A click on UPDATE, and frames until the installation holds with its
    // packages staged; installation_held lets it go on.
    static void update_and_hold_once_staged(ScreenHarness& screen) {
        installation_held = true;
        installation_reached = false;
        install_milestone_hook = hold_once_staged;
        screen.run_frames();
        screen.click("UPDATE");
        ASSERT_TRUE(wait_until([&] {
            screen.run_frames();
            return installation_reached.load();
        }));
    }

    TempFolder root_;
};

void serve_brakmoor(const fs::path& zip, bool corrupt) {
    write_zip(zip, {{"Norvalinth/Brakmoor/", ""},
                    {"Norvalinth/Brakmoor/Brakmoor.vst3", "Brakmoor 1.0 plug-in"},
                    {"Norvalinth/Brakmoor/Brakmoor.qzb", "3D.qzb"},
                    {"Norvalinth/Brakmoor/Brakmoor_2D.qzb", "2D.qzb"},
                    {"Norvalinth/Brakmoor/Presets/Factory.preset", "factory"}});
    // The broken entry is the last: every entry before it would extract.
    if (corrupt) patch_entry_header(zip, "Norvalinth/Brakmoor/Presets/Factory.preset", HeaderField::Crc, 0x12345678);
    serve_file(BRAKMOOR_ZIP_PATH, zip);
}

void InstallPanel::install_brakmoor(ScreenHarness& screen) {
    serve_brakmoor(root_.path() / "served.zip", false);
    choose_product(BRAKMOOR, "1.0", NO_PACKAGE, NO_PACKAGE);
    install(screen);
    ASSERT_EQ(operation_status, "");
}

TEST_F(InstallPanel, SignInChooseInstallThenUpdateKeepingThePresets) {
    ScreenHarness screen;
    // The default, in the test's home: it does not exist before the first install.
    set_default_destination();
    ASSERT_NO_FATAL_FAILURE(sign_in_demo(screen));
    screen.choose_in_combo(PRODUCT_COMBO_LABEL, QUENVOLD);
    screen.run_frames();
    ASSERT_NE(selected_version, nullptr);
    ASSERT_EQ(*selected_version, "2.0.1");
    EXPECT_EQ(line_above_button(screen), WARNING_LINE);
    EXPECT_FALSE(screen.has_button("SWAP GUI"));
    const ScreenItem* button = panel_button(screen);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->label, "INSTALL");
    EXPECT_EQ(panel_queries_of(product_folder_text()), 1u);

    // The last package waits until a frame has shown its line: however fast
    // the machine, the frames see the download.
    set_dev_fault(MODELS_ZIP_PATH, DevFault::Hold);
    screen.click("INSTALL");
    // The click frame was drawn before the click: warning lines and button.
    EXPECT_TRUE(screen.shows_text(WARNING_LINE));
    ASSERT_TRUE(busy);
    const std::string models_line = progress_line(QUENVOLD, "2.0.1", " Models (2/2)");
    const std::vector<std::string> lines = run_downloads(screen, models_line);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), models_line);
    for (const std::string& line : lines) {
        EXPECT_TRUE(line == progress_line(QUENVOLD, "2.0.1", " Product (1/2)") || line == models_line) << line;
    }
    // The frame that sees the installation's end: no warning, no progress,
    // and the installed product's skin row and button.
    EXPECT_FALSE(screen.shows_text(WARNING_LINE));
    EXPECT_EQ(count_of(screen, ItemKind::ProgressBar), 0u);
    EXPECT_TRUE(screen.has_button("SWAP GUI"));
    EXPECT_TRUE(screen.has_button("UPDATE"));
    EXPECT_TRUE(downloads_finished);
    EXPECT_TRUE(install_step_done);
    EXPECT_EQ(operation_status, "");
    // One test of the product folder besides the installation step's own:
    // the label and the skin row of this frame stand on the state before.
    EXPECT_EQ(panel_queries_of(product_folder_text()), 1u);

    const fs::path product = brand() / "Quenvold";
    EXPECT_EQ(read_file(product / "Quenvold.vst3/Contents/Resources/moduleinfo.json"),
              "{ \"Name\": \"Quenvold\", \"Version\": \"2.0.1\" }\n");
    EXPECT_TRUE(fs::exists(brand() / "Models" / "Fuzz.model"));
    EXPECT_FALSE(fs::exists(brand() / "PwrCabs"));
    EXPECT_TRUE(files_in_downloads().empty());

    screen.run_frames();
    EXPECT_TRUE(screen.shows_text(WARNING_LINE));
    EXPECT_TRUE(screen.has_button("UPDATE"));
    EXPECT_EQ(line_above_button(screen), "Original 3D GUI selected");
    EXPECT_EQ(panel_queries_of(product_folder_text()), 1u);

    // Done repeats nothing, however many frames follow.
    write_file(product / "Presets" / "Mine.preset", "the user's own");
    write_file(product / "stale.bin", "from no version");
    screen.run_frames(3);
    EXPECT_TRUE(fs::exists(product / "stale.bin"));

    screen.choose_in_combo(VERSION_COMBO_LABEL, "1.2.0");
    ASSERT_NE(selected_pwrcabs_version, nullptr);
    install(screen);
    EXPECT_TRUE(screen.has_button("UPDATE"));
    EXPECT_EQ(operation_status, "");
    EXPECT_FALSE(fs::exists(product / "stale.bin"));
    EXPECT_EQ(read_file(product / "Presets" / "Mine.preset"), "the user's own");
    EXPECT_EQ(read_file(product / "Quenvold.vst3/Contents/Resources/moduleinfo.json"),
              "{ \"Name\": \"Quenvold\", \"Version\": \"1.2.0\" }\n");
    EXPECT_NE(read_file(brand() / "Models" / "Clean.model").find("Clean model 3.0\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(brand() / "PwrCabs" / "Quenvold_4x12_Closed.wav"));
    EXPECT_TRUE(files_in_downloads().empty());
}

TEST_F(InstallPanel, StepLabelNamesThePackageThatDownloads) {
    const struct {
        std::string product;
        std::string version, models, pwrcabs;
        std::string stalled;
        std::string label;
    } cases[] = {
        {QUENVOLD, "2.0.1", "3.1", NO_PACKAGE, "models/Norvalinth_Models_3_1.zip", " Models (2/2)"},
        // Shown as it is: never read as a format.
        {"Quenvold %s%n 100% %d", "1.2.0", "3.0", "1.0", "pwrcabs/Norvalinth_Quenvold_PwrCabs_1_0.zip",
         " PwrCabs (3/3)"},
    };
    ShortStallLimit stall_limit;
    ScreenHarness screen;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.product);
        reset_dev_server();
        set_dev_fault(PRODUCTS + c.stalled, DevFault::Stall);
        choose_product(c.product, c.version, c.models, c.pwrcabs);
        // Two frames: the one after a download's end may still show the
        // scrollbar that the short window of the download had.
        screen.run_frames(2);
        const ScreenItem* button = panel_button(screen);
        ASSERT_NE(button, nullptr);
        const float left = button->min.x;
        const float right = button->max.x;
        screen.click(button->label);
        screen.run_frames();
        // The stalled transfer holds the panel in its downloading phase.
        ASSERT_TRUE(busy);
        const ScreenItem* bar = screen.find(ItemKind::ProgressBar, "");
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->text, "");
        // As wide as the full-width button.
        EXPECT_EQ(bar->min.x, left);
        EXPECT_EQ(bar->max.x, right);
        const std::vector<std::string> lines = run_downloads(screen);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), progress_line(c.product, c.version, c.label));
        EXPECT_EQ(operation_status, "Download of " + c.product + " " + c.version + " failed");
        EXPECT_FALSE(downloads_finished);
        EXPECT_FALSE(fs::exists(brand()));
        EXPECT_TRUE(screen.has_button("INSTALL"));
    }
}

TEST_F(InstallPanel, TheCountIsThatOfTheVersionsOwnPackages) {
    const struct {
        std::string version;
        std::string pwrcabs;
        // The labels of the version's downloads in their order, and the one
        // whose download waits until a frame has shown it.
        std::vector<std::string> labels;
        size_t held;
        std::string held_path;
    } cases[] = {
        {"1.5.2", "1.1", {" Product (1/2)", " PwrCabs (2/2)"}, 0, TALDORVINE_1_5_2_ZIP_PATH},
        {"1.5.2", "1.1", {" Product (1/2)", " PwrCabs (2/2)"}, 1, TALDORVINE_PWRCABS_ZIP_PATH},
        {"2.1.0", NO_PACKAGE, {" Product (1/1)"}, 0, TALDORVINE_2_1_0_ZIP_PATH},
    };
    ScreenHarness screen;
    for (const auto& c : cases) {
        const std::string held_line = progress_line(TALDORVINE, c.version, c.labels[c.held]);
        SCOPED_TRACE(held_line);
        reset_dev_server();
        fs::remove_all(destination());
        set_dev_fault(c.held_path, DevFault::Hold);
        choose_product(TALDORVINE, c.version, NO_PACKAGE, c.pwrcabs);
        screen.run_frames();
        const ScreenItem* button = panel_button(screen);
        ASSERT_NE(button, nullptr);
        screen.click(button->label);
        const std::vector<std::string> lines = run_downloads(screen, held_line);
        EXPECT_NE(std::find(lines.begin(), lines.end(), held_line), lines.end());
        for (const std::string& line : lines) {
            const bool of_the_version = std::any_of(c.labels.begin(), c.labels.end(), [&](const std::string& label) {
                return line == progress_line(TALDORVINE, c.version, label);
            });
            EXPECT_TRUE(of_the_version) << line;
        }
        // Installed once the last of them, and no other, has arrived.
        EXPECT_EQ(operation_status, "");
        EXPECT_TRUE(fs::exists(brand() / "Taldorvine" / "Taldorvine.qzb"));
        EXPECT_EQ(fs::exists(brand() / "PwrCabs" / "Taldorvine_4x12_Closed.wav"), c.pwrcabs != NO_PACKAGE);
        EXPECT_FALSE(fs::exists(brand() / "Models"));
    }
}

TEST_F(InstallPanel, FailuresLeaveTheInstalledVersionAndANewClickWorks) {
    enum class Fault { ModelsNotFound, ProductStalled, CorruptProduct, OldVersionSetAside };
    const struct {
        const char* name;
        Fault fault;
        std::string product;
        std::string models;
        std::string status;
    } cases[] = {
        {"404 for the Models package", Fault::ModelsNotFound, QUENVOLD, "3.1",
         "Download of Quenvold Bass Edition 2.0.1 failed"},
        // The earlier run of the same selection left its counter at the total.
        {"stalled product download", Fault::ProductStalled, QUENVOLD, "3.1",
         "Download of Quenvold Bass Edition 2.0.1 failed"},
        {"corrupt product zip", Fault::CorruptProduct, BRAKMOOR, NO_PACKAGE,
         "Installation of Brakmoor Fuzz 1.0 failed: the package Norvalinth_Brakmoor_Win_x86-64_1_0.zip is damaged"},
        {"a failure once the old version is aside", Fault::OldVersionSetAside, QUENVOLD, "3.1",
         "Installation of Quenvold Bass Edition 2.0.1 failed: filesystem error: rename: Device or resource busy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_dev_server();
        fs::remove_all(destination());
        const std::string version = c.product == BRAKMOOR ? "1.0" : "2.0.1";
        const fs::path zip = root_.path() / "served.zip";
        serve_brakmoor(zip, false);
        ScreenHarness screen;
        choose_product(c.product, version, c.models, NO_PACKAGE);
        install(screen);
        ASSERT_EQ(operation_status, "");
        const fs::path presets = brand() / first_word(c.product) / "Presets";
        write_file(presets / "Mine.preset", "the user's own");
        const FolderSnapshot before = snapshot_folder(brand());

        std::optional<ShortStallLimit> stall_limit;
        switch (c.fault) {
            case Fault::ModelsNotFound: set_dev_fault(MODELS_ZIP_PATH, DevFault::ErrorStatus, 404); break;
            case Fault::ProductStalled:
                stall_limit.emplace();
                set_dev_fault(QUENVOLD_ZIP_PATH, DevFault::Stall);
                break;
            case Fault::CorruptProduct: serve_brakmoor(zip, true); break;
            case Fault::OldVersionSetAside: install_milestone_hook = fail_once_the_old_version_is_aside; break;
        }
        const std::vector<std::string> lines = install(screen);
        stall_limit.reset();
        if (c.fault == Fault::ProductStalled) {
            EXPECT_EQ(lines, std::vector<std::string>{progress_line(c.product, version, " Product (1/2)")});
        }
        EXPECT_EQ(operation_status, c.status);
        EXPECT_EQ(snapshot_folder(brand()), before);
        EXPECT_FALSE(busy);

        reset_dev_server();
        serve_brakmoor(zip, false);
        install_milestone_hook = nullptr;
        install(screen);
        EXPECT_EQ(operation_status, "");
        EXPECT_EQ(read_file(presets / "Mine.preset"), "the user's own");
        EXPECT_TRUE(files_in_downloads().empty());
        screen.run_frames();
        EXPECT_EQ(line_above_button(screen), "Original 3D GUI selected");
    }
}

// Both packages extract into the staging folder; moving them into place
// meets a file where the Models folder belongs: nothing of the installed
// version changes, and the status line says why.
TEST_F(InstallPanel, AFileWhereASharedFolderBelongsFailsAndChangesNothing) {
    ScreenHarness screen;
    choose_product(QUENVOLD, "2.0.1", "3.1", NO_PACKAGE);
    install(screen);
    ASSERT_EQ(operation_status, "");
    const fs::path product = brand() / "Quenvold";
    write_file(product / "Presets" / "Mine.preset", "the user's own");
    write_file(product / "stale.bin", "from no version");
    fs::remove_all(brand() / "Models");
    write_file(brand() / "Models", "in the way");
    const FolderSnapshot before = snapshot_folder(brand());

    install(screen);
    const std::string failed =
        "Installation of Quenvold Bass Edition 2.0.1 failed: the name is not allowed on this system: Norvalinth/Models";
    EXPECT_EQ(operation_status, failed);
    EXPECT_FALSE(busy);
    EXPECT_TRUE(install_step_done);
    EXPECT_EQ(snapshot_folder(brand()), before);
    screen.run_frames();
    EXPECT_TRUE(screen.shows_text(failed));
    EXPECT_TRUE(screen.has_button("UPDATE"));
    // Done: later frames do not try again.
    screen.run_frames(2);
    EXPECT_EQ(snapshot_folder(brand()), before);

    fs::remove(brand() / "Models");
    install(screen);
    EXPECT_EQ(operation_status, "");
    EXPECT_TRUE(fs::exists(brand() / "Models" / "Fuzz.model"));
    EXPECT_FALSE(fs::exists(product / "stale.bin"));
    EXPECT_EQ(read_file(product / "Presets" / "Mine.preset"), "the user's own");
    screen.run_frames();
    EXPECT_FALSE(screen.shows_text(failed));
}

TEST_F(InstallPanel, DrawsNothingWithoutAUserProductAndVersion) {
    const struct {
        const char* name;
        void (*undo)();
    } cases[] = {
        {"signed out", [] { user_verified = false; }},
        {"no product", [] { selected_product = nullptr; }},
        {"no version", [] { selected_version = nullptr; }},
    };
    ScreenHarness screen;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        choose_product(QUENVOLD, "2.0.1", NO_PACKAGE, NO_PACKAGE);
        c.undo();
        screen.run_frames(2);
        EXPECT_EQ(panel_folder_queries(), std::vector<std::string>{});
        EXPECT_EQ(panel_button(screen), nullptr);
        EXPECT_FALSE(screen.shows_text(WARNING_LINE));
        EXPECT_FALSE(screen.shows_text(NO_FOLDER_NAME_LINE));
        EXPECT_FALSE(busy || downloads_finished || install_step_done);
        EXPECT_EQ(operation_status, "");
        EXPECT_FALSE(fs::exists(destination()));
    }
    EXPECT_TRUE(recorded_requests().empty());
}

// Names whose first word cannot name a folder of its own, as an account
// lists them: one line in place of the panel, and nothing to click for it.
TEST_F(InstallPanel, ANameThatCannotBeAFolderNameSaysSoAndOffersNoButton) {
    const std::vector<std::string> listed = {"Aux Bus", "Con Amp", "Taldorvine: Amp"};
    std::vector<DevProduct> more;
    for (const std::string& name : listed) more.push_back({name, {"1.0", "3.1", "1.0"}});
    ScreenHarness screen;
    ASSERT_NO_FATAL_FAILURE(sign_in_listing(screen, more, listed));
    const auto expect_the_line_alone = [&] {
        screen.run_frames(2);
        ASSERT_NE(selected_version, nullptr);
        EXPECT_TRUE(screen.shows_text(NO_FOLDER_NAME_LINE));
        EXPECT_FALSE(screen.shows_text(WARNING_LINE));
        for (const char* label : {"INSTALL", "UPDATE", "SWAP GUI", UNINSTALL_LABEL}) {
            EXPECT_FALSE(screen.has_button(label)) << label;
        }
        EXPECT_EQ(panel_folder_queries(), std::vector<std::string>{});
        // Uninstalling everything stays possible, and the line fits the window.
        const ScreenItem* all = screen.find(ItemKind::Button, UNINSTALL_ALL_LABEL);
        const ScreenItem* line = nullptr;
        for (const ScreenItem& item : screen.items()) {
            if (item.kind == ItemKind::Text && item.text == NO_FOLDER_NAME_LINE) line = &item;
        }
        ASSERT_NE(all, nullptr);
        ASSERT_NE(line, nullptr);
        EXPECT_LE(line->max.x, all->max.x);
    };
    for (const std::string& name : listed) {
        SCOPED_TRACE(name);
        screen.choose_in_combo(PRODUCT_COMBO_LABEL, name);
        expect_the_line_alone();
    }
    // More words that cannot name a folder: they lead out of the brand
    // folder, name a folder of the layout, or hold what Windows refuses.
    for (const std::string name : {".. Fuzz", "... Fuzz", "Quenvold/../.. Fuzz", "Models Pack", "PWRCABS Bundle",
                                   "_presetsTmp Kit", "_vornel Kit", "lpt1 Drive", "Quen*vold Bass", "Dr.. Fuzz"}) {
        SCOPED_TRACE(name);
        choose_product(name, "2.0.1", NO_PACKAGE, NO_PACKAGE);
        expect_the_line_alone();
    }
    EXPECT_FALSE(busy || downloads_finished || install_step_done);
    EXPECT_EQ(operation_status, "");
    EXPECT_FALSE(fs::exists(destination()));
    for (const RecordedRequest& request : recorded_requests()) {
        EXPECT_EQ(request.path.find("/wp-content/"), std::string::npos) << request.path;
    }
}

// Windows drops a trailing dot from a folder name ("Dr." opens "Dr"); Linux
// keeps it. Either way the word names one folder throughout.
TEST_F(InstallPanel, AWordWithATrailingDotInstallsUpdatesKeepingThePresetsAndUninstalls) {
    const char DR_FUZZ[] = "Dr. Fuzz";
    ScreenHarness screen;
    ASSERT_NO_FATAL_FAILURE(
        sign_in_listing(screen, {{DR_FUZZ, {"2.0", "3.1", "1.0", "1.5", "NULL", "1.1"}}}, {DR_FUZZ}));
    screen.choose_in_combo(PRODUCT_COMBO_LABEL, DR_FUZZ);
    screen.run_frames();
    install(screen);
    EXPECT_EQ(operation_status, "");
    const fs::path product = brand() / "Dr.";
    EXPECT_EQ(read_file(product / "Dr..vst3/Contents/Resources/moduleinfo.json"),
              "{ \"Name\": \"Dr.\", \"Version\": \"2.0\" }\n");
    EXPECT_TRUE(fs::exists(brand() / "PwrCabs" / "Dr._4x12_Closed.wav"));
    screen.run_frames();
    EXPECT_TRUE(screen.has_button("UPDATE"));
    EXPECT_TRUE(screen.has_button("SWAP GUI"));

    write_file(product / "Presets" / "Mine.preset", "the user's own");
    screen.choose_in_combo(VERSION_COMBO_LABEL, "1.5");
    install(screen);
    EXPECT_EQ(operation_status, "");
    EXPECT_EQ(read_file(product / "Dr..vst3/Contents/Resources/moduleinfo.json"),
              "{ \"Name\": \"Dr.\", \"Version\": \"1.5\" }\n");
    EXPECT_EQ(read_file(product / "Presets" / "Mine.preset"), "the user's own");
    EXPECT_NE(read_file(brand() / "PwrCabs" / "Dr._4x12_Closed.wav").find(" 1.1\n"), std::string::npos);

    screen.run_frames();
    screen.click(UNINSTALL_LABEL);
    EXPECT_EQ(operation_status, std::string(DR_FUZZ) + UNINSTALL_DONE_SUFFIX);
    EXPECT_TRUE(snapshot_folder(brand()).empty());
    screen.run_frames();
    EXPECT_TRUE(screen.has_button("INSTALL"));
}

TEST_F(InstallPanel, AVersionThatCannotBePartOfAFileNameFailsBeforeAnythingIsTouched) {
    using namespace std::string_literals;
    const struct {
        std::string version, models, pwrcabs;
    } cases[] = {
        {"2.0/../../x", NO_PACKAGE, NO_PACKAGE},
        {"2.0\\x", NO_PACKAGE, NO_PACKAGE},
        {"2..0", NO_PACKAGE, NO_PACKAGE},
        {"2.0\0x"s, NO_PACKAGE, NO_PACKAGE},
        {"2.0:1", NO_PACKAGE, NO_PACKAGE},
        {"2.0.1", "3/1", NO_PACKAGE},
        {"2.0.1", NO_PACKAGE, "..\\1.0"},
    };
    ScreenHarness screen;
    choose_product(QUENVOLD, "2.0.1", "3.1", NO_PACKAGE);
    install(screen);
    ASSERT_EQ(operation_status, "");
    write_file(brand() / "Quenvold" / "Presets" / "Mine.preset", "the user's own");
    const FolderSnapshot before = snapshot_folder(brand());
    reset_dev_server();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version + " " + c.models + " " + c.pwrcabs);
        choose_product(QUENVOLD, c.version, c.models, c.pwrcabs);
        screen.run_frames();
        ASSERT_TRUE(screen.has_button("UPDATE"));
        screen.click("UPDATE");
        EXPECT_FALSE(busy);
        EXPECT_EQ(operation_status, "Installation of Quenvold Bass Edition " + c.version +
                                        " failed: the version cannot be part of a file name");
        screen.run_frames(2);
        EXPECT_EQ(snapshot_folder(brand()), before);
        EXPECT_TRUE(files_in_downloads().empty());
    }
    EXPECT_TRUE(recorded_requests().empty());
}

// A destination whose installation would pass the longest path that the
// file functions take is refused at the click, with its line: nothing is
// downloaded, made or moved, and the panel is ready again at once.
TEST_F(InstallPanel, ADestinationTooLongToInstallIntoIsRefusedBeforeTheDownload) {
    ScreenHarness screen;
    const std::string destination = folder_of_length(root_.folder(), LONGEST_PATH_LENGTH - 40);
    choose(TALDORVINE, "2.1.0", NO_PACKAGE, NO_PACKAGE, destination);
    reset_dev_server();
    screen.run_frames();
    screen.click("INSTALL");
    EXPECT_FALSE(busy);
    const std::string refusal =
        "Installation of Taldorvine Amp Suite 2.1.0 failed: the destination folder's path is too long to install into";
    EXPECT_EQ(operation_status, refusal);
    screen.run_frames(2);
    EXPECT_TRUE(screen.shows_text(refusal));
    EXPECT_TRUE(screen.has_button("INSTALL"));
    EXPECT_TRUE(snapshot_folder(destination).empty());
    EXPECT_TRUE(files_in_downloads().empty());
    EXPECT_TRUE(recorded_requests().empty());
}

// A new user's account lists one product whose word is the shared Models
// folder among good ones: the good ones install and uninstall, and the
// shared folders are never touched on its account.
TEST_F(InstallPanel, AHostileNameAmongGoodOnesNeverTouchesTheSharedFolders) {
    const char MODELS_PACK[] = "Models Pack";
    ScreenHarness screen;
    ASSERT_NO_FATAL_FAILURE(
        sign_in_listing(screen, {{MODELS_PACK, {"1.0", "3.1", "1.0"}}}, {QUENVOLD, MODELS_PACK, TALDORVINE}));

    // Quenvold brings the Models package, Taldorvine 1.5.2 a PwrCabs package.
    screen.choose_in_combo(PRODUCT_COMBO_LABEL, QUENVOLD);
    screen.run_frames();
    install(screen);
    EXPECT_EQ(operation_status, "");
    // The choosers come back in the frame after the one that cleared busy.
    screen.run_frames();
    screen.choose_in_combo(PRODUCT_COMBO_LABEL, TALDORVINE);
    screen.run_frames();
    screen.choose_in_combo(VERSION_COMBO_LABEL, "1.5.2");
    screen.run_frames();
    install(screen);
    EXPECT_EQ(operation_status, "");
    screen.run_frames();
    ASSERT_TRUE(fs::exists(brand() / "Models" / "Clean.model"));
    ASSERT_TRUE(fs::exists(brand() / "PwrCabs" / "Taldorvine_1x12_Open.wav"));
    write_file(brand() / "Quenvold" / "Presets" / "Mine.preset", "the user's own");
    const FolderSnapshot installed = snapshot_folder(brand());

    // The hostile product: its line in place of the panel, and nothing to
    // install or uninstall.
    screen.choose_in_combo(PRODUCT_COMBO_LABEL, MODELS_PACK);
    screen.run_frames();
    ASSERT_NE(selected_version, nullptr);
    EXPECT_EQ(panel_button(screen), nullptr);
    EXPECT_FALSE(screen.shows_text(WARNING_LINE));
    EXPECT_TRUE(screen.shows_text(NO_FOLDER_NAME_LINE));
    EXPECT_FALSE(screen.has_button(UNINSTALL_LABEL));
    EXPECT_EQ(snapshot_folder(brand()), installed);

    // Taldorvine still uses nothing of the Models folder, Quenvold does.
    screen.choose_in_combo(PRODUCT_COMBO_LABEL, TALDORVINE);
    screen.run_frames();
    screen.click(UNINSTALL_LABEL);
    EXPECT_EQ(operation_status, std::string(TALDORVINE) + UNINSTALL_DONE_SUFFIX);
    EXPECT_EQ(snapshot_folder(brand()), without_subtree(without_subtree(installed, "Taldorvine"), "PwrCabs"));

    // The last product goes with the Models folder: the hostile name does
    // not pass for an installed product.
    screen.choose_in_combo(PRODUCT_COMBO_LABEL, QUENVOLD);
    screen.run_frames();
    screen.click(UNINSTALL_LABEL);
    EXPECT_EQ(operation_status, std::string(QUENVOLD) + UNINSTALL_DONE_SUFFIX);
    EXPECT_TRUE(snapshot_folder(brand()).empty());
}

TEST_F(InstallPanel, AMissingDestinationIsCreated) {
    ScreenHarness screen;
    const std::string destination = root_.folder() + "new/VST3/";
    choose(TALDORVINE, "2.1.0", NO_PACKAGE, NO_PACKAGE, destination);
    install(screen);
    EXPECT_EQ(operation_status, "");
    EXPECT_TRUE(fs::exists(destination + "Norvalinth/Taldorvine/Taldorvine.qzb"));
}

TEST_F(InstallPanel, ADestinationThatCannotBeUsedIsReported) {
    const struct {
        const char* name;
        void (*make)(const fs::path& root);
        void (*fix)(const fs::path& root);
    } cases[] = {
        {"parent is a file", [](const fs::path& root) { write_file(root / "blocked", "a file"); },
         [](const fs::path& root) { fs::remove(root / "blocked"); }},
        {"link to itself", [](const fs::path& root) { fs::create_directory_symlink("blocked", root / "blocked"); },
         [](const fs::path& root) { fs::remove(root / "blocked"); }},
    };
    const std::string failed = "Installation of Taldorvine Amp Suite 2.1.0 failed: ";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make(root_.path());
        ScreenHarness screen;
        choose(TALDORVINE, "2.1.0", NO_PACKAGE, NO_PACKAGE, root_.folder() + "blocked/VST3/");
        operation_status.clear();
        screen.run_frames();
        // Nothing is reported before an install is asked for.
        EXPECT_EQ(operation_status, "");
        install(screen);
        EXPECT_EQ(operation_status.rfind(failed, 0), 0u) << operation_status;
        EXPECT_NE(operation_status.find("blocked"), std::string::npos) << operation_status;
        EXPECT_TRUE(screen.has_button("INSTALL"));

        c.fix(root_.path());
        install(screen);
        EXPECT_EQ(operation_status, "");
        EXPECT_TRUE(fs::exists(root_.path() / "blocked/VST3/Norvalinth/Taldorvine/Taldorvine.qzb"));
        fs::remove_all(root_.path() / "blocked");
    }
}

// The installation runs off the GUI thread: frames go on while it works.
TEST_F(InstallPanel, FramesGoOnWhileTheInstallationRuns) {
    ScreenHarness screen;
    ASSERT_NO_FATAL_FAILURE(install_brakmoor(screen));

    ASSERT_NO_FATAL_FAILURE(update_and_hold_once_staged(screen));
    screen.run_frames(3);
    EXPECT_TRUE(busy);
    EXPECT_EQ(screen.texts(), std::vector<std::string>{installing_line()});
    EXPECT_EQ(panel_button(screen), nullptr);
    EXPECT_FALSE(install_step_done);
    installation_held = false;
    run_downloads(screen);
    EXPECT_TRUE(install_step_done);
    EXPECT_EQ(operation_status, "");
    EXPECT_EQ(read_file(brand() / "Brakmoor" / "Brakmoor.vst3"), "Brakmoor 1.0 plug-in");
}

// Closing the window while it installs: the installation stops before it
// moves anything, and the end of the program waits for it.
TEST_F(InstallPanel, ClosingTheWindowStopsTheInstallationAndWaitsForIt) {
    ScreenHarness screen;
    ASSERT_NO_FATAL_FAILURE(install_brakmoor(screen));
    write_file(brand() / "Brakmoor" / "Presets" / "Mine.preset", "the user's own");
    const FolderSnapshot before = snapshot_folder(brand());

    ASSERT_NO_FATAL_FAILURE(update_and_hold_once_staged(screen));
    std::atomic<bool> stopped{false};
    std::thread closing([&] {
        stop_worker();
        stopped = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(stopped.load());
    installation_held = false;
    closing.join();
    EXPECT_EQ(worker_end.load(), WorkerEnd::Failed);
    EXPECT_EQ(snapshot_folder(brand()), before);
}

// The address space that the process holds now, in bytes.
rlim_t address_space_in_use() {
    std::ifstream statm("/proc/self/statm");
    rlim_t pages = 0;
    statm >> pages;
    return pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

// A click when no thread can be started (here no room is left for its
// stack): the panel stays ready, and no worker counts as running, so that
// closing the window does not wait for one that never was.
TEST_F(InstallPanel, AClickWhenNoThreadCanStartLeavesNothingRunning) {
    serve_brakmoor(root_.path() / "served.zip", false);
    choose_product(BRAKMOOR, "1.0", NO_PACKAGE, NO_PACKAGE);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const rlimit limit{address_space_in_use() + (1 << 20), RLIM_INFINITY};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
        // Threads that ended earlier left stacks that a new thread takes
        // without asking for memory: these take them first.
        try {
            for (int i = 0; i < 64; ++i) std::thread([] { pause(); }).detach();
        } catch (const std::system_error&) {
        }
        start_install();
        const bool ready = !busy && worker_end.load() != WorkerEnd::Running &&
                           operation_status == "Download of Brakmoor Fuzz 1.0 failed";
        if (!ready) {
            std::fprintf(stderr, "busy %d, worker end %d, status \"%s\"\n", busy,
                         static_cast<int>(worker_end.load()), operation_status.c_str());
        }
        _exit(ready ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The packages' declared sizes against the destination's free space,
// before anything of the installed version is removed.
TEST_F(InstallPanel, APackageThatCannotFitRemovesNothing) {
    ScreenHarness screen;
    ASSERT_NO_FATAL_FAILURE(install_brakmoor(screen));
    write_file(brand() / "Brakmoor" / "Presets" / "Mine.preset", "the user's own");
    const FolderSnapshot before = snapshot_folder(brand());

    // Four files and three folders of the package, and four blocks of the
    // installation's own, each a whole block however small.
    const uint64_t block = volume_space(destination()).block_size;
    const uint64_t needed = 11 * block;
    free_space_answer = 1024;
    set_free_space_override(free_space_of_the_answer);
    install(screen);
    EXPECT_EQ(operation_status, "Installation of Brakmoor Fuzz 1.0 failed: " + std::to_string(needed / 1024) +
                                    ".0 KiB of free space needed, 1.0 KiB free");
    EXPECT_EQ(snapshot_folder(brand()), before);
    EXPECT_FALSE(busy);

    free_space_answer = needed;
    install(screen);
    EXPECT_EQ(operation_status, "");
    EXPECT_EQ(read_file(brand() / "Brakmoor" / "Presets" / "Mine.preset"), "the user's own");
}

}  // namespace
