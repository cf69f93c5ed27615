// The skin row of the install panel, through real frames over a product
// folder of real files.
#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "app_state.h"
#include "folder_snapshot.h"
#include "panel_screen.h"
#include "skin_swap.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

// The product name differs from the folder the fixture creates (Norvalinth/Quenvold); the tests
// depend on that mapping.
const char PRODUCT[] = "Quenvold Bass Edition";
const char ORIGINAL_LABEL[] = "Original 3D GUI selected";
const char ALTERNATIVE_LABEL[] = "Alternative 2D GUI selected";
const char SWAP[] = "SWAP GUI";

// File name in the product folder -> content; each file's content names
// the skin that it belongs to, so a rename shows in the content.
using SkinFiles = std::map<std::string, std::string>;

// Makes one file per letter of extensions. For example, skin_set("_2D", "2D") gives
// Quenvold_2D.qzb, .qzc and .qzh holding "2D.qzb", "2D.qzc" and "2D.qzh".
SkinFiles skin_set(const std::string& suffix, const std::string& skin, const char* extensions = "bch") {
    SkinFiles files;
    for (const char* letter = extensions; *letter; ++letter) {
        const std::string extension = std::string(".qz") + *letter;
        files["Quenvold" + suffix + extension] = skin + extension;
    }
    return files;
}

// On a duplicate name, insert keeps the left operand's content.
SkinFiles operator+(SkinFiles files, const SkinFiles& more) {
    files.insert(more.begin(), more.end());
    return files;
}

// The parked set's first file taking the active name, after the active
// set has been parked.
std::error_code fail_the_parked_qzb_coming_back(const std::string& from, const std::string&) {
    // Only a rename whose source is Quenvold_2D.qzb fails, with device_or_resource_busy. An empty
    // error_code lets every other rename proceed.
    const bool parked_qzb = fs::path(from).filename() == "Quenvold_2D.qzb";
    return parked_qzb ? std::make_error_code(std::errc::device_or_resource_busy) : std::error_code();
}

// Each test starts from the panel screens with the product chosen, no Models or PwrCabs package,
// an existing product folder and an empty status line.
class SkinSwap : public testing::Test {
protected:
    void SetUp() override {
        show_panel_screens();
        choose(PRODUCT, "2.0.1", NO_PACKAGE, NO_PACKAGE, destination_.folder());
        fs::create_directories(product_folder_);
        operation_status.clear();
    }

    // The rename hook is global, so it is cleared here to keep it out of later tests.
    void TearDown() override { before_skin_rename = nullptr; }

    void write_files(const SkinFiles& files) {
        for (const auto& [name, content] : files) write_file(product_folder_ / name, content);
    }

    SkinFiles files_on_disk() const { return snapshot_folder(product_folder_); }

    TempFolder destination_;
    // Declared after destination_, so that member is constructed first and its path is ready.
    const fs::path product_folder_ = destination_.path() / "Norvalinth" / "Quenvold";
};

// The click renames the files at once, but the label follows only in the next frames.
TEST_F(SkinSwap, SwapsBothWaysAndLabelsTheSkinOfTheFrameStart) {
    const SkinFiles original = skin_set("", "3D") + skin_set("_2D", "2D");
    write_files(original);
    ScreenHarness screen;
    screen.run_frames();
    ASSERT_TRUE(screen.has_button(SWAP));
    EXPECT_EQ(line_above_button(screen), ORIGINAL_LABEL);
    EXPECT_EQ(panel_button(screen)->label, "UPDATE");

    screen.click(SWAP);
    // The frame of the click still shows the skin that was active before it.
    EXPECT_EQ(line_above_button(screen), ORIGINAL_LABEL);
    EXPECT_EQ(files_on_disk(), skin_set("", "2D") + skin_set("_3D", "3D"));
    screen.run_frames();
    EXPECT_EQ(line_above_button(screen), ALTERNATIVE_LABEL);

    screen.click(SWAP);
    EXPECT_EQ(line_above_button(screen), ALTERNATIVE_LABEL);
    EXPECT_EQ(files_on_disk(), skin_set("", "3D") + skin_set("_2D", "2D"));
    screen.run_frames();
    EXPECT_EQ(line_above_button(screen), ORIGINAL_LABEL);
    EXPECT_EQ(operation_status, "");
}

// One harness serves every case, so each case's frames start from the previous case's screen
// state. An empty label means no row and no swap button.
TEST_F(SkinSwap, LabelAndButtonFollowTheParkedQzbFiles) {
    const struct {
        const char* name;
        SkinFiles files;
        const char* label;
    } cases[] = {
        {"2D set parked", skin_set("", "3D") + skin_set("_2D", "2D"), ORIGINAL_LABEL},
        {"3D set parked", skin_set("", "2D") + skin_set("_3D", "3D"), ALTERNATIVE_LABEL},
        {"both sets parked", skin_set("", "3D") + skin_set("_2D", "2D") + skin_set("_3D", "3D"), ORIGINAL_LABEL},
        {"no parked .qzb", skin_set("", "3D") + skin_set("_2D", "2D", "ch") + skin_set("_3D", "3D", "ch"), ""},
        {"no skin files", {}, ""},
    };
    ScreenHarness screen;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(product_folder_);
        fs::create_directories(product_folder_);
        write_files(c.files);
        screen.run_frames();
        EXPECT_EQ(line_above_button(screen), c.label);
        EXPECT_EQ(screen.has_button(SWAP), std::string(c.label) != "");
    }
}

// An empty after means the failure must leave the disk exactly as before, with earlier renames
// undone. Every case overwrites the seeded status, with "" on success.
TEST_F(SkinSwap, ClickRenamesOrUndoesWhatItRenamed) {
    const struct {
        const char* name;
        SkinFiles before;
        std::error_code (*hook)(const std::string& from, const std::string& to);
        // Empty for "as before".
        SkinFiles after;
        const char* status;
    } cases[] = {
        {"no .qzc files", skin_set("", "3D", "bh") + skin_set("_2D", "2D", "bh"), nullptr,
         skin_set("", "2D", "bh") + skin_set("_3D", "3D", "bh"), ""},
        {"3D set parked without .qzc", skin_set("", "2D", "bh") + skin_set("_3D", "3D", "bh"), nullptr,
         skin_set("", "3D", "bh") + skin_set("_2D", "2D", "bh"), ""},
        // Renames 2 and 5 fail on the stray file and are passed over.
        {"stray parked .qzc", skin_set("", "3D") + skin_set("_2D", "2D") + SkinFiles{{"Quenvold_3D.qzc", "stray"}},
         nullptr,
         skin_set("", "2D", "bh") + skin_set("_3D", "3D", "bh") +
             SkinFiles{{"Quenvold.qzc", "3D.qzc"}, {"Quenvold_2D.qzc", "2D.qzc"}, {"Quenvold_3D.qzc", "stray"}},
         ""},
        {"both sets parked", skin_set("", "3D") + skin_set("_2D", "2D") + skin_set("_3D", "3D"), nullptr, {},
         "Swap of Quenvold Bass Edition GUI failed: File exists"},
        {"active .qzh missing (rename 3)", skin_set("", "3D", "bc") + skin_set("_2D", "2D"), nullptr, {},
         "Swap of Quenvold Bass Edition GUI failed: No such file or directory"},
        {"failure as the parked .qzb comes back", skin_set("", "3D") + skin_set("_2D", "2D"),
         fail_the_parked_qzb_coming_back, {},
         "Swap of Quenvold Bass Edition GUI failed: Device or resource busy"},
        {"parked .qzh missing (rename 6)", skin_set("", "3D") + skin_set("_2D", "2D", "bc"), nullptr, {},
         "Swap of Quenvold Bass Edition GUI failed: No such file or directory"},
    };
    ScreenHarness screen;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(product_folder_);
        fs::create_directories(product_folder_);
        write_files(c.before);
        // Seeding a status shows that each click replaces it, whether the swap succeeds or fails.
        operation_status = "an earlier status";
        before_skin_rename = c.hook;
        screen.run_frames();
        screen.click(SWAP);
        EXPECT_EQ(files_on_disk(), c.after.empty() ? c.before : c.after);
        EXPECT_EQ(operation_status, c.status);
        // The panel's button must survive each click, whether or not the swap failed.
        EXPECT_TRUE(panel_button(screen) != nullptr);
    }
}

// The row says why; the status line keeps the result of the last operation.
TEST_F(SkinSwap, AnUnreadableSkinFileShowsNoButtonAndSaysWhyInTheRow) {
    write_files(skin_set("", "3D"));
    // A link to itself cannot be resolved: an error, not a missing file.
    fs::create_symlink("Quenvold_2D.qzb", product_folder_ / "Quenvold_2D.qzb");
    const std::string earlier = "Installation of Quenvold Bass Edition 2.0.1 failed";
    operation_status = earlier;
    ScreenHarness screen;
    screen.run_frames(2);
    EXPECT_FALSE(screen.has_button(SWAP));
    const std::string row = line_above_button(screen);
    EXPECT_EQ(row.rfind(SKIN_UNKNOWN_TEXT, 0), 0u) << row;
    EXPECT_NE(row.find(std::error_code(ELOOP, std::generic_category()).message()), std::string::npos) << row;
    EXPECT_EQ(operation_status, earlier);
    EXPECT_TRUE(screen.shows_text(earlier));
    EXPECT_TRUE(screen.has_button("UPDATE"));
}

}  // namespace
