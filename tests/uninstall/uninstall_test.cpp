// Uninstall of the chosen product through real frames, over real folders.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "app_state.h"
#include "choosers.h"
#include "dev_server.h"
#include "install_panel.h"
#include "sign_in.h"
#include "platform.h"
#include "temp_folder.h"
#include "uninstall.h"
#include "uninstall_all.h"
#include "uninstall_screen.h"
#include "unrepresentable_path.h"
#include "working_folder.h"

namespace fs = std::filesystem;

namespace {

// Quenvold's plug-in with a preset beside it; the folders themselves are made by lay_out and
// reported by paths_left.
const Paths QUENVOLD_INSTALLED = {"Norvalinth/Quenvold/Quenvold.vst3", "Norvalinth/Quenvold/Presets/User.preset"};
const Paths TALDORVINE_INSTALLED = {"Norvalinth/Taldorvine/Taldorvine.vst3"};
const Paths MODELS_INSTALLED = {"Norvalinth/Models/Clean.model"};

// The status line after a successful uninstall of that product.
std::string done_text(const std::string& product) {
    return product + UNINSTALL_DONE_SUFFIX;
}

// Every failure line begins with this; the reason follows it.
std::string failed_prefix(const std::string& product) {
    return "Uninstall of " + product + " failed: ";
}

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class UninstallTest : public UninstallScreenTest {
protected:
    // Chooses the product through its combo and checks the choice took before clicking, so a
    // failed choice cannot pass as an uninstall of something else.
    void uninstall(const std::string& product) {
        choose_product(product);
        ASSERT_NE(selected_product, nullptr);
        ASSERT_EQ(*selected_product, product);
        screen_->click(UNINSTALL_LABEL);
    }
};

TEST_F(UninstallTest, RemovesWhatTheChosenProductLeavesBehind) {
    struct Case {
        const char* name;
        std::string product;
        Paths layout;
        Paths left;
    };
    // Traced on the PwrCabs case: for Quenvold Bass the word is Quenvold, matched whole and in the
    // same case, so Open_Quenvold_2x10.wav, 4x12_Quenvold and the folder Quenvold_Empty go, while
    // quenvold_1x12.wav and QUENVOLD_2x10.wav stay.
    const Case CASES[] = {
        {"nothing installed at all", TALDORVINE, {}, {}},
        {"never installed: Models without a product goes, its PwrCabs files go",
         TALDORVINE,
         joined({MODELS_INSTALLED, {"Norvalinth/PwrCabs/Taldorvine_1x12.wav", "Norvalinth/PwrCabs/Quenvold_4x12.wav"}}),
         {"Norvalinth/", "Norvalinth/PwrCabs/", "Norvalinth/PwrCabs/Quenvold_4x12.wav"}},
        {"presets go with the product folder; the brand folder stays", QUENVOLD_BASS, QUENVOLD_INSTALLED,
         {"Norvalinth/"}},
        {"a folder of a product not in the list keeps Models: another account may use it",
         QUENVOLD_BASS, joined({QUENVOLD_INSTALLED, MODELS_INSTALLED, {"Norvalinth/Brakmoor/Brakmoor.vst3"}}),
         {"Norvalinth/", "Norvalinth/Brakmoor/", "Norvalinth/Brakmoor/Brakmoor.vst3", "Norvalinth/Models/",
          "Norvalinth/Models/Clean.model"}},
        // What an interrupted installation left is put right first: its folder goes.
        {"the layout's own folders and a file keep no Models",
         QUENVOLD_BASS,
         joined({QUENVOLD_INSTALLED, MODELS_INSTALLED,
                 {"Norvalinth/_presetsTmp.1/Presets/Kept.preset", "Norvalinth/_vornel_stage/", "Norvalinth/notes.txt",
                  "Norvalinth/PwrCabs/Taldorvine_1x12.wav"}}),
         {"Norvalinth/", "Norvalinth/PwrCabs/", "Norvalinth/PwrCabs/Taldorvine_1x12.wav", "Norvalinth/_presetsTmp.1/",
          "Norvalinth/_presetsTmp.1/Presets/", "Norvalinth/_presetsTmp.1/Presets/Kept.preset",
          "Norvalinth/notes.txt"}},
        {"two products sharing the first word share the folder and the PwrCabs files",
         QUENVOLD_CASE,
         joined({QUENVOLD_INSTALLED, {"Norvalinth/PwrCabs/Quenvold_1x12.wav", "Norvalinth/PwrCabs/Quenvold_Case_2x10.wav"}}),
         {"Norvalinth/"}},
        {"the word as a whole word anywhere in a PwrCabs name, in the same letter case",
         QUENVOLD_BASS,
         {"Norvalinth/PwrCabs/Quenvold_1x12.wav", "Norvalinth/PwrCabs/Open_Quenvold_2x10.wav",
          "Norvalinth/PwrCabs/4x12_Quenvold", "Norvalinth/PwrCabs/Quenvold_Empty/",
          "Norvalinth/PwrCabs/quenvold_1x12.wav", "Norvalinth/PwrCabs/QUENVOLD_2x10.wav",
          "Norvalinth/PwrCabs/Taldorvine_1x12.wav"},
         {"Norvalinth/", "Norvalinth/PwrCabs/", "Norvalinth/PwrCabs/QUENVOLD_2x10.wav",
          "Norvalinth/PwrCabs/Taldorvine_1x12.wav", "Norvalinth/PwrCabs/quenvold_1x12.wav"}},
        // A package may bring such names: they are matched all the same.
        {"PwrCabs names that narrow text cannot hold",
         QUENVOLD_BASS,
         {std::string("Norvalinth/PwrCabs/Quenvold_") + UNREPRESENTABLE,
          std::string("Norvalinth/PwrCabs/Taldorvine_") + UNREPRESENTABLE},
         {"Norvalinth/", "Norvalinth/PwrCabs/", std::string("Norvalinth/PwrCabs/Taldorvine_") + UNREPRESENTABLE}},
    };
    // One sign-in serves every case; only the layout changes between them.
    sign_in_account(TESTER_EMAIL);
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        lay_out(c.layout);
        // Cleared so that a line left by the case before cannot pass for this one.
        operation_status.clear();
        uninstall(c.product);
        EXPECT_EQ(paths_left(), c.left);
        EXPECT_EQ(operation_status, done_text(c.product));
        EXPECT_TRUE(screen_->shows_text(done_text(c.product)));
    }
}

// The demo account with products whose words share letters with others'
// ("QuenvoldX", "a") or end in a dot, all installed; each case uninstalls
// one of them from that layout (or from a part of it).
TEST_F(UninstallTest, OnlyTheProductsOwnPwrCabsFilesGoAndModelsStayWhileAProductFolderIsLeft) {
    // Names that share a prefix with Quenvold, are one letter long, or end their first word in a
    // dot, so the folder is "Dr.".
    const char QUENVOLDX[] = "QuenvoldX Lite";
    const char A_PRODUCT[] = "a";
    const char DR_FUZZ[] = "Dr. Fuzz";
    // The demo catalog is extended and its first account gets the three products, so their folders
    // count as listed.
    DevCatalog catalog = demo_catalog();
    for (const char* name : {QUENVOLDX, A_PRODUCT, DR_FUZZ}) {
        catalog.products.push_back({name, {"1.0", "1.0", "1.0"}});
        catalog.accounts[0].products.push_back(name);
    }
    set_dev_catalog(catalog);
    const Paths models = {"Norvalinth/Models/", "Norvalinth/Models/amp_1_0.nam"};
    const Paths quenvold_cabs = {"Norvalinth/PwrCabs/Cab-Quenvold.wav", "Norvalinth/PwrCabs/Quenvold.wav",
                                 "Norvalinth/PwrCabs/Quenvold_4x12.wav"};
    const Paths other_cabs = {"Norvalinth/PwrCabs/Dr._1x12.wav", "Norvalinth/PwrCabs/QuenvoldX_4x12.wav",
                              "Norvalinth/PwrCabs/Taldorvine_4x12.wav", "Norvalinth/PwrCabs/a_2x10.wav"};
    // shared holds the brand and PwrCabs folders, Models and every cab; folders holds one product
    // folder per product.
    const Paths shared = joined({{"Norvalinth/", "Norvalinth/PwrCabs/"}, models, quenvold_cabs, other_cabs});
    const Paths folders = {"Norvalinth/Dr./", "Norvalinth/Dr./Dr..vst3", "Norvalinth/Quenvold/",
                           "Norvalinth/Quenvold/Quenvold.vst3", "Norvalinth/QuenvoldX/",
                           "Norvalinth/QuenvoldX/QuenvoldX.vst3", "Norvalinth/Taldorvine/",
                           "Norvalinth/Taldorvine/Taldorvine.vst3", "Norvalinth/a/", "Norvalinth/a/a.vst3"};
    // The layout minus the expected removals, sorted as paths_left returns it.
    const auto all_but = [&](Paths paths, const Paths& gone) {
        for (const std::string& path : gone) paths.erase(std::remove(paths.begin(), paths.end(), path), paths.end());
        std::sort(paths.begin(), paths.end());
        return paths;
    };
    const Paths everything = joined({shared, folders});
    struct Case {
        std::string product;
        Paths layout;
        Paths gone;
    };
    // Quenvold's word takes Cab-Quenvold.wav and Quenvold.wav but not QuenvoldX_4x12.wav, where a
    // letter follows the word. In the first four cases other product folders remain, so Models
    // stays.
    const Case CASES[] = {
        {QUENVOLD_BASS, everything,
         joined({{"Norvalinth/Quenvold/", "Norvalinth/Quenvold/Quenvold.vst3"}, quenvold_cabs})},
        {QUENVOLDX, everything,
         {"Norvalinth/QuenvoldX/", "Norvalinth/QuenvoldX/QuenvoldX.vst3", "Norvalinth/PwrCabs/QuenvoldX_4x12.wav"}},
        {A_PRODUCT, everything, {"Norvalinth/a/", "Norvalinth/a/a.vst3", "Norvalinth/PwrCabs/a_2x10.wav"}},
        {DR_FUZZ, everything, {"Norvalinth/Dr./", "Norvalinth/Dr./Dr..vst3", "Norvalinth/PwrCabs/Dr._1x12.wav"}},
        // The last product folder takes Models with it.
        {TALDORVINE, joined({shared, {"Norvalinth/Taldorvine/", "Norvalinth/Taldorvine/Taldorvine.vst3"}}),
         joined({models, {"Norvalinth/Taldorvine/", "Norvalinth/Taldorvine/Taldorvine.vst3",
                          "Norvalinth/PwrCabs/Taldorvine_4x12.wav"}})},
    };
    // Signed in directly: sign_in_account always sends TESTER_PASSWORD, which the demo account
    // does not use.
    sign_in(DEMO_EMAIL, DEMO_PASSWORD);
    ASSERT_TRUE(user_verified);
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.product);
        lay_out(c.layout);
        uninstall(c.product);
        EXPECT_EQ(paths_left(), all_but(c.layout, c.gone));
        EXPECT_EQ(operation_status, done_text(c.product));
    }
}

TEST_F(UninstallTest, ModelsStayUntilTheLastProductFolderGoes) {
    // Two product folders share Models: the first uninstall must leave it, the second takes it.
    lay_out(joined({QUENVOLD_INSTALLED, TALDORVINE_INSTALLED, MODELS_INSTALLED}));
    sign_in_account(TESTER_EMAIL);
    uninstall(QUENVOLD_BASS);
    EXPECT_EQ(paths_left(), (Paths{"Norvalinth/", "Norvalinth/Models/", "Norvalinth/Models/Clean.model",
                                   "Norvalinth/Taldorvine/", "Norvalinth/Taldorvine/Taldorvine.vst3"}));
    uninstall(TALDORVINE);
    // Only the brand folder remains once no product folder is left.
    EXPECT_EQ(paths_left(), Paths{"Norvalinth/"});
}

TEST_F(UninstallTest, SelectionStaysAndASecondClickFindsNothingMoreToRemove) {
    lay_out(joined({QUENVOLD_INSTALLED, {"Norvalinth/PwrCabs/Taldorvine_1x12.wav"}}));
    sign_in_account(TESTER_EMAIL);
    choose_product(QUENVOLD_BASS);
    // UPDATE shows the product counts as installed before the click.
    EXPECT_TRUE(screen_->has_button("UPDATE"));
    const std::string* product = selected_product;
    const std::string* version = selected_version;
    screen_->click(UNINSTALL_LABEL);
    // The panel above the button was drawn before the removal.
    EXPECT_TRUE(screen_->has_button("UPDATE"));
    // New frames see nothing installed and offer INSTALL, while the uninstall button and the
    // selection stay.
    screen_->run_frames();
    EXPECT_TRUE(screen_->has_button("INSTALL"));
    EXPECT_TRUE(screen_->has_button(UNINSTALL_LABEL));
    EXPECT_EQ(selected_product, product);
    EXPECT_EQ(selected_version, version);
    const Paths after_first = paths_left();
    // Taldorvine's cab stays, since matching goes by the chosen product's word.
    EXPECT_EQ(after_first, (Paths{"Norvalinth/", "Norvalinth/PwrCabs/", "Norvalinth/PwrCabs/Taldorvine_1x12.wav"}));

    // Cleared so the line is known to come from the second click, which still reports success with
    // nothing to remove.
    operation_status.clear();
    screen_->click(UNINSTALL_LABEL);
    EXPECT_EQ(operation_status, done_text(QUENVOLD_BASS));
    EXPECT_EQ(paths_left(), after_first);
}

TEST_F(UninstallTest, NoButtonWithoutAChosenVersionOrWhileADownloadRuns) {
    sign_in_account(TESTER_EMAIL);
    // No product chosen yet, so no button.
    EXPECT_FALSE(screen_->has_button(UNINSTALL_LABEL));
    choose_product(NO_VERSIONS_PRODUCT);
    // A product without versions leaves no version chosen, and the button needs one.
    EXPECT_FALSE(screen_->has_button(UNINSTALL_LABEL));
    choose_product(TALDORVINE);
    const ScreenItem* button = screen_->find(ItemKind::Button, UNINSTALL_LABEL);
    ASSERT_NE(button, nullptr);
    const ScreenItem* log_in = screen_->find(ItemKind::Button, LOG_IN_LABEL);
    ASSERT_NE(log_in, nullptr);
    // Full width, with the same edges as the Log in button.
    EXPECT_EQ(button->min.x, log_in->min.x);
    EXPECT_EQ(button->max.x, log_in->max.x);

    // A faked running worker must hide the button; both flags are put back afterwards.
    worker_end = WorkerEnd::Running;
    busy = true;
    screen_->run_frames();
    EXPECT_FALSE(screen_->has_button(UNINSTALL_LABEL));
    busy = false;
    worker_end = WorkerEnd::Succeeded;
}

TEST_F(UninstallTest, ANameWithoutAFolderOfItsOwnHasNoButtonAndIsRefused) {
    // Each refused word names something in this layout or a device, as "Models" names the Models
    // folder and "_presetsTmp.1" the holding folder; the layout must come out unchanged.
    const Paths layout = joined({QUENVOLD_INSTALLED, MODELS_INSTALLED,
                                {"Norvalinth/PwrCabs/Quenvold_1x12.wav", "Norvalinth/PwrCabs/Taldorvine_1x12.wav",
                                 "Norvalinth/_presetsTmp.1/Presets/Kept.preset"}});
    const struct {
        const char* email;
        std::vector<std::string> products;
    } accounts[] = {
        {TESTER_EMAIL, {SPACES_ONLY_PRODUCT, PARENT_WORD_PRODUCT}},
        {HOSTILE_NAMES_EMAIL, {MODELS_WORD_PRODUCT, PWRCABS_WORD_PRODUCT, HOLDING_WORD_PRODUCT, DEVICE_WORD_PRODUCT}},
    };
    for (const auto& account : accounts) {
        // Each account is signed in afresh, then each of its names is tried on a fresh copy of the
        // layout.
        sign_in_account(account.email);
        for (const std::string& product : account.products) {
            SCOPED_TRACE("\"" + product + "\"");
            lay_out(layout);
            const Paths before = paths_left();
            choose_product(product);
            // The versions load normally; only the name keeps the button away.
            ASSERT_NE(selected_version, nullptr);
            EXPECT_FALSE(screen_->has_button(UNINSTALL_LABEL));
            EXPECT_TRUE(screen_->shows_text(NO_FOLDER_NAME_LINE));
            // Called all the same, the removal refuses.
            uninstall_product();
            EXPECT_EQ(paths_left(), before);
            // The fixed reason shows the refusal comes before anything is removed.
            EXPECT_EQ(operation_status, failed_prefix(product) + "the name does not name a product folder");
        }
    }
}

TEST_F(UninstallTest, AFailedRemovalEndsTheUninstallThere) {
    struct Case {
        const char* name;
        Paths layout;
        Paths left;
        std::string in_reason;
    };
    // Quenvold_Cabs matches the word but is a folder with content, so it stays and the message
    // names it. By then the product folder and Models had already gone, which shows their order.
    const Case CASES[] = {
        {"a matched PwrCabs entry that is a folder with content",
         joined({QUENVOLD_INSTALLED, MODELS_INSTALLED, {"Norvalinth/PwrCabs/Quenvold_Cabs/IR.wav"}}),
         {"Norvalinth/", "Norvalinth/PwrCabs/", "Norvalinth/PwrCabs/Quenvold_Cabs/",
          "Norvalinth/PwrCabs/Quenvold_Cabs/IR.wav"},
         "PwrCabs/Quenvold_Cabs"},
    };
    sign_in_account(TESTER_EMAIL);
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        lay_out(c.layout);
        // Every case uninstalls Quenvold Bass; only the layout differs.
        uninstall(QUENVOLD_BASS);
        EXPECT_EQ(paths_left(), c.left);
        EXPECT_TRUE(starts_with(operation_status, failed_prefix(QUENVOLD_BASS))) << operation_status;
        EXPECT_TRUE(contains(operation_status, c.in_reason)) << operation_status;
        EXPECT_TRUE(screen_->shows_text(operation_status));
    }
}

// A file whose path is longer than the file functions take, as a product
// installed by hand or by an earlier program may hold: neither button
// removes anything, and the line names the file. Such a removal could not
// go whole (and under Wine such a path reads as another folder).
TEST_F(UninstallTest, APathLongerThanTheFileFunctionsTakeRemovesNothing) {
    // Laid out as usual, then a long path is built inside Quenvold's Presets folder.
    lay_out(joined({QUENVOLD_INSTALLED, MODELS_INSTALLED, {"Norvalinth/PwrCabs/Quenvold_1x12.wav"}}));
    // The deepest folder fits; the file in it does not, so it is made from
    // inside its folder.
    const std::string deep =
        folder_of_length(destination_folder + "Norvalinth/Quenvold/Presets/", LONGEST_PATH_LENGTH - 10);
    const std::string name(20, 'f');
    {
        // Scoped so the process has left the folder again before the uninstall runs.
        ScopedWorkingFolder inside(deep);
        std::ofstream(name) << "the user's own";
    }
    // Recorded before either button is tried, so both attempts are compared against it.
    const Paths before = paths_left();
    sign_in_account(TESTER_EMAIL);
    uninstall(QUENVOLD_BASS);
    // Both buttons must give this same reason and keep even the Quenvold folder and Models, so the
    // path is checked before any removal.
    const std::string reason =
        "the path of " + deep + name + " is longer than " + std::to_string(LONGEST_PATH_LENGTH) + " characters";
    EXPECT_EQ(operation_status, failed_prefix(QUENVOLD_BASS) + reason);
    EXPECT_EQ(paths_left(), before);
    screen_->click(UNINSTALL_ALL_LABEL);
    EXPECT_EQ(operation_status, "Uninstall of all products failed: " + reason);
    EXPECT_EQ(paths_left(), before);
    // Removed from inside too: the temporary folder's removal cannot reach it.
    ScopedWorkingFolder inside(deep);
    // Must succeed, or the file would be left behind.
    EXPECT_TRUE(fs::remove(name));
}

// A symbolic link in the brand folder that leads back to itself: whether it
// is a product folder cannot be told, so the Models step fails.
TEST_F(UninstallTest, AFailedLookAtTheBrandFolderEndsTheUninstallThere) {
    // The expected reason is the system's text for ELOOP.
    const std::string loop = std::error_code(ELOOP, std::generic_category()).message();
    lay_out(joined({QUENVOLD_INSTALLED, MODELS_INSTALLED, {"Norvalinth/PwrCabs/Quenvold_1x12.wav"}}));
    // The relative target "Loop" inside Norvalinth is the link itself, so following it loops.
    fs::create_directory_symlink("Loop", destination_path() / "Norvalinth" / "Loop");
    sign_in_account(TESTER_EMAIL);
    uninstall(QUENVOLD_BASS);
    // The product folder went; Models stays and the PwrCabs step never ran.
    EXPECT_EQ(paths_left(), (Paths{"Norvalinth/", "Norvalinth/Loop", "Norvalinth/Models/",
                                   "Norvalinth/Models/Clean.model", "Norvalinth/PwrCabs/",
                                   "Norvalinth/PwrCabs/Quenvold_1x12.wav"}));
    EXPECT_TRUE(starts_with(operation_status, failed_prefix(QUENVOLD_BASS))) << operation_status;
    EXPECT_TRUE(contains(operation_status, loop)) << operation_status;
}

// A folder name longer than the file system allows makes the existence test
// fail with something other than absence.
TEST_F(UninstallTest, AFailedExistenceTestEndsTheUninstallThere) {
    // The expected reason is the system's text for ENAMETOOLONG.
    const std::string too_long = std::error_code(ENAMETOOLONG, std::generic_category()).message();
    lay_out(joined({QUENVOLD_INSTALLED, TALDORVINE_INSTALLED, MODELS_INSTALLED,
                    {"Norvalinth/PwrCabs/Quenvold_1x12.wav"}}));
    sign_in_account(TESTER_EMAIL);
    // The product is chosen while the real destination is still in place.
    choose_product(QUENVOLD_BASS);
    const Paths before = paths_left();
    // A 300-letter folder in the destination path makes every look-up below it fail with a name
    // too long rather than with absence.
    destination_folder = destination_path().string() + "/" + std::string(300, 'x') + "/";
    // Frames run with the new destination before the click.
    screen_->run_frames();
    screen_->click(UNINSTALL_LABEL);
    // Nothing under the real destination is touched.
    EXPECT_EQ(paths_left(), before);
    EXPECT_TRUE(starts_with(operation_status, failed_prefix(QUENVOLD_BASS))) << operation_status;
    EXPECT_TRUE(contains(operation_status, too_long)) << operation_status;
}

}  // namespace
