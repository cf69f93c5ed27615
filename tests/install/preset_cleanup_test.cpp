/*
 * Tests clear_product_folder_keep_presets on a temporary destination. The checks cover which
 * product folder is chosen for a name, that only its Presets subtree survives, and that the rest
 * of the tree stays the same. They also cover how a leftover holding folder is renamed, how
 * presets are put back when a failure is injected through preset_cleanup_test_hook, and which
 * names are refused with invalid_argument.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "folder_snapshot.h"
#include "preset_cleanup.h"
#include "temp_folder.h"
#include "working_folder.h"

namespace fs = std::filesystem;

namespace {

// Alpha's expected contents after a clean-up, with paths relative to Alpha and "<folder>" marking
// directories, so the empty Bass/Empty folder must survive too.
const FolderSnapshot PRESETS = {
    {"Presets", "<folder>"},
    {"Presets/clean.preset", "clean"},
    {"Presets/Bass", "<folder>"},
    {"Presets/Bass/deep.preset", "deep"},
    {"Presets/Bass/Empty", "<folder>"},
};

// A destination with two installed products, the shared folders and a
// folder named after a whole product name.
class PresetCleanupTest : public testing::Test {
protected:
    // A fresh folder for each test, so no state carries over between tests.
    TempFolder root;
    std::string destination = root.folder();
    std::string brand = destination + "Norvalinth/";

    // "Alpha Beta" exists to show that the folder of the whole name is not the one that gets
    // cleared.
    void SetUp() override {
        write_file(brand + "Alpha/plugin.vst3", "alpha");
        write_file(brand + "Alpha/Skins/a.qzb", "skin");
        write_file(brand + "Alpha/Presets/clean.preset", "clean");
        write_file(brand + "Alpha/Presets/Bass/deep.preset", "deep");
        fs::create_directories(brand + "Alpha/Presets/Bass/Empty");
        write_file(brand + "Alpha Beta/keep.txt", "whole name");
        write_file(brand + "Gamma/Presets/g.preset", "gamma");
        write_file(brand + "Gamma/plugin.vst3", "gamma");
        write_file(brand + "Models/m.bin", "model");
        write_file(brand + "PwrCabs/Alpha_cab.wav", "cab");
    }

    FolderSnapshot everything() { return snapshot_folder(root.path()); }
    FolderSnapshot alpha() { return snapshot_folder(brand + "Alpha"); }
    // Everything outside Norvalinth/Alpha, for checking that the clean-up changed nothing else.
    FolderSnapshot all_but_alpha() { return without_subtree(everything(), "Norvalinth/Alpha"); }
};

// Throws an io_error filesystem_error only on the matching step number.
void fail_at(int step, int failing_step) {
    if (step == failing_step) {
        throw fs::filesystem_error("injected", std::make_error_code(std::errc::io_error));
    }
}

// A template gives each step a plain function pointer, which the hook's void(*)(int) type can hold
// and a capturing lambda could not.
template <int STEP>
void fail_at_step(int step) {
    fail_at(step, STEP);
}

// Resets the hook on scope exit, including after a throw, so later cases and tests run without it.
struct HookGuard {
    explicit HookGuard(void (*hook)(int)) { preset_cleanup_test_hook = hook; }
    ~HookGuard() { preset_cleanup_test_hook = nullptr; }
};

}  // namespace

// "Alpha Beta" clears Norvalinth/Alpha, while the folder "Alpha Beta" stays under all_but_alpha's
// check.
TEST_F(PresetCleanupTest, KeepsOnlyThePresetsOfTheFirstWordsFolder) {
    FolderSnapshot others = all_but_alpha();
    clear_product_folder_keep_presets("Alpha Beta", destination);
    EXPECT_EQ(alpha(), PRESETS);
    EXPECT_EQ(all_but_alpha(), others);
    EXPECT_FALSE(fs::exists(brand + "_presetsTmp"));
}

// With no Presets subtree, Alpha remains as an empty folder rather than being removed.
TEST_F(PresetCleanupTest, AFolderWithoutPresetsIsLeftEmpty) {
    fs::remove_all(brand + "Alpha/Presets");
    FolderSnapshot others = all_but_alpha();
    clear_product_folder_keep_presets("Alpha", destination);
    EXPECT_TRUE(fs::is_directory(brand + "Alpha"));
    EXPECT_TRUE(alpha().empty());
    EXPECT_EQ(all_but_alpha(), others);
}

// A name without a folder of its own leaves even an existing _presetsTmp untouched.
TEST_F(PresetCleanupTest, NoProductFolderChangesNothing) {
    write_file(brand + "_presetsTmp/Presets/old.preset", "old");
    FolderSnapshot before = everything();
    clear_product_folder_keep_presets("Delta Edition", destination);
    EXPECT_EQ(everything(), before);
}

// The leftover _presetsTmp is renamed to the first free numbered name: ".1" is taken, so it
// becomes "_presetsTmp.2".
TEST_F(PresetCleanupTest, ALeftoverHoldingFolderIsKeptAside) {
    write_file(brand + "_presetsTmp/lost.preset", "lost");
    write_file(brand + "_presetsTmp.1/older.preset", "older");
    clear_product_folder_keep_presets("Alpha", destination);
    EXPECT_EQ(alpha(), PRESETS);
    EXPECT_FALSE(fs::exists(brand + "_presetsTmp"));
    EXPECT_EQ(read_file(brand + "_presetsTmp.1/older.preset"), "older");
    EXPECT_EQ(read_file(brand + "_presetsTmp.2/lost.preset"), "lost");
}

// Only the PRESETS entries are checked inside Alpha. Because left[path] inserts "" for a missing
// path, a missing preset fails the comparison.
TEST_F(PresetCleanupTest, AFailureAfterTheMovePutsThePresetsBack) {
    struct Case {
        int step;
        void (*hook)(int);
    };
    const Case cases[] = {{6, fail_at_step<6>}, {7, fail_at_step<7>}, {8, fail_at_step<8>}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        FolderSnapshot others = all_but_alpha();
        HookGuard guard(c.hook);
        EXPECT_THROW(clear_product_folder_keep_presets("Alpha", destination), fs::filesystem_error);
        FolderSnapshot left = alpha();
        for (const auto& [path, content] : PRESETS) EXPECT_EQ(left[path], content) << path;
        EXPECT_FALSE(fs::exists(brand + "_presetsTmp"));
        EXPECT_EQ(all_but_alpha(), others);
    }
}

// A file named _presetsTmp blocks the holding folder, so the call throws before anything changes.
TEST_F(PresetCleanupTest, AFailedMoveLeavesTheProductFolderAlone) {
    write_file(brand + "_presetsTmp", "a file where the holding folder belongs");
    FolderSnapshot before = everything();
    EXPECT_THROW(clear_product_folder_keep_presets("Alpha", destination), fs::filesystem_error);
    EXPECT_EQ(everything(), before);
}

// Each name must throw a filesystem_error with invalid_argument. A call that returns instead is
// reported as a failure.
TEST_F(PresetCleanupTest, ANameWithoutAFolderOfItsOwnIsRefused) {
    FolderSnapshot before = everything();
    for (const char* product : {"", "   ", ".", ".. Edition", "Alpha/../Gamma", "..\\x"}) {
        try {
            clear_product_folder_keep_presets(product, destination);
            ADD_FAILURE() << '"' << product << "\" was not refused";
        } catch (const fs::filesystem_error& error) {
            EXPECT_EQ(error.code(), std::errc::invalid_argument) << product;
        }
    }
    EXPECT_EQ(everything(), before);
}

// The working folder is set to root, so the empty destination resolves to the same tree the
// fixture built.
TEST_F(PresetCleanupTest, AnEmptyDestinationIsTheWorkingFolder) {
    ScopedWorkingFolder working_folder(root.path());
    clear_product_folder_keep_presets("Alpha", "");
    EXPECT_EQ(alpha(), PRESETS);
}
