// The destination row and its folder browser over real folders.
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "app_state.h"
#include "destination_row.h"
#include "dev_server.h"
#include "platform.h"
#include "screen_fixture.h"
#include "unrepresentable_path.h"

namespace fs = std::filesystem;

namespace {

// Select and Cancel are both drawn only while the browser is open, which is how browser_shown
// tells it is up. ".." is the parent entry that heads a listing everywhere but at the root.
const char SELECT_LABEL[] = "Select";
const char CANCEL_LABEL[] = "Cancel";
const char PARENT_LABEL[] = "..";
// Frames that pass Dear ImGui's double-click time, 0.3 s, at 0.02 s a frame.
constexpr int FRAMES_BEYOND_DOUBLE_CLICK = 20;

// The browser lists each folder as "[D] " before its name, so a test highlights VST by clicking
// "[D] VST".
std::string folder_label(const std::string& name) {
    return "[D] " + name;
}

// A folder below base whose path is exactly length characters long.
fs::path folder_of_length(const fs::path& base, size_t length) {
    std::string path = base.string();
    // Appends "/" and a run of 'd' until the path reaches length, so a base of 10 characters and a
    // length of 215 becomes "/" plus 200 letters (211), then "/ddd" (215).
    while (path.size() < length) {
        const size_t remaining = length - path.size();
        // Leave nothing, or room for a separator and a letter.
        size_t name = std::min<size_t>(200, remaining - 1);
        // A leftover of exactly 1 could hold a separator but no letter, so the name gives one
        // letter up. With 202 left, 199 letters are appended and "/d" closes the path.
        if (remaining - 1 - name == 1) --name;
        path += "/" + std::string(name, 'd');
    }
    // Creates every missing folder along the path, so the whole chain exists before the browser
    // lists it.
    fs::create_directories(path);
    return path;
}

// Builds a tree under Audio with the folders VST/inner, Zeta and UNREPRESENTABLE, plus two files.
// Files must never show up in a listing. Each test starts with destination_folder set to Audio
// with a trailing separator.
class DestinationRowTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        audio_ = disk_.path() / "Audio";
        for (const char* folder : {"VST/inner", "Zeta", UNREPRESENTABLE}) fs::create_directories(audio_ / folder);
        write_file(audio_ / "readme.txt", "not a folder\n");
        write_file(audio_ / "VST" / "plugin.vst3", "a file\n");
        // The destination is kept with a trailing separator, the form that a confirmed folder is
        // expected to gain.
        destination_folder = audio_.string() + "/";
    }

    void open_browser() {
        // The row's button is found by the folder text it shows.
        screen_->click(destination_folder);
        screen_->run_frames();
    }

    // The browser shows a change of folder, or its closing, from the next frame.
    void click_and_settle(const std::string& label) {
        screen_->click(label);
        screen_->run_frames();
    }

    // Two clicks on one label, the second followed by settling frames, so the pair falls within
    // the double-click time.
    void double_click(const std::string& label) {
        screen_->click(label);
        click_and_settle(label);
    }

    // Only selectable items count, so the header text and the buttons stay out of the list.
    std::vector<std::string> listed_entries() const {
        std::vector<std::string> labels;
        for (const ScreenItem& item : screen_->items()) {
            if (item.kind == ItemKind::Selectable) labels.push_back(visible_label(item.label));
        }
        return labels;
    }

    bool browser_shown() const {
        return screen_->has_button(SELECT_LABEL) && screen_->has_button(CANCEL_LABEL);
    }

    TempFolder disk_;
    fs::path audio_;
};

// The button is found by the folder alone, but its full label carries DESTINATION_BUTTON_ID after
// the folder.
TEST_F(DestinationRowTest, RowShowsTheFolderOnItsButton) {
    sign_in_demo();
    EXPECT_TRUE(screen_->shows_text(DESTINATION_TEXT));
    const ScreenItem* button = screen_->find(ItemKind::Button, destination_folder);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->label, destination_folder + DESTINATION_BUTTON_ID);
    EXPECT_FALSE(browser_shown());
}

TEST_F(DestinationRowTest, BrowserListsFoldersOnlyWithTheParentEntry) {
    sign_in_demo();
    open_browser();
    ASSERT_TRUE(browser_shown());
    EXPECT_TRUE(screen_->shows_text(audio_.string()));
    // The parent entry comes first, then the folders. The files readme.txt and plugin.vst3 must
    // not appear.
    EXPECT_EQ(listed_entries(), (std::vector<std::string>{PARENT_LABEL, folder_label("VST"), folder_label("Zeta"),
                                                          folder_label(UNREPRESENTABLE)}));
}

TEST_F(DestinationRowTest, ConfirmedFolderGainsTheSeparator) {
    sign_in_demo();
    open_browser();
    // One click only highlights VST. Select takes the highlight at once, and two more frames show
    // the browser closed and the button relabelled.
    screen_->click(folder_label("VST"));
    click_and_settle(SELECT_LABEL);
    EXPECT_EQ(destination_folder, (audio_ / "VST").string() + "/");
    screen_->run_frames(2);
    EXPECT_FALSE(browser_shown());
    EXPECT_EQ(destination_folder, (audio_ / "VST").string() + "/");
    EXPECT_NE(screen_->find(ItemKind::Button, destination_folder), nullptr);
}

// A destination not made yet (the VST3 folder before the first install)
// opens the browser at its nearest existing parent, and is kept as it is.
TEST_F(DestinationRowTest, ConfirmingWithoutAHighlightKeepsTheFolderItOpenedWith) {
    const std::string missing = (audio_ / "Missing" / "Deeper").string() + "/";
    // The first case opens in the missing Audio/Missing/Deeper and shows Audio, its nearest
    // existing parent. The second opens in Audio itself. In both, Select with nothing highlighted
    // leaves the string byte for byte.
    for (const std::string& opened_with : {missing, audio_.string() + "/"}) {
        SCOPED_TRACE(opened_with);
        reset_screen_state();
        destination_folder = opened_with;
        sign_in_demo();
        open_browser();
        EXPECT_TRUE(screen_->shows_text(audio_.string()));
        click_and_settle(SELECT_LABEL);
        EXPECT_FALSE(browser_shown());
        EXPECT_EQ(destination_folder, opened_with);
    }
}

TEST_F(DestinationRowTest, ConfirmingWithoutAHighlightAfterMovingTakesTheFolderShown) {
    struct Case {
        const char* name;
        std::vector<std::string> moves;
        fs::path taken;
    };
    const Case CASES[] = {
        {"into a folder", {folder_label("VST")}, audio_ / "VST"},
        {"into a folder and back", {folder_label("VST"), PARENT_LABEL}, audio_},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        // Both cases start from a destination that does not exist. Once the user has moved, Select
        // takes the folder shown, so going into VST and back yields Audio/ and not the missing
        // folder.
        reset_screen_state();
        destination_folder = (audio_ / "Missing").string() + "/";
        sign_in_demo();
        open_browser();
        for (const std::string& move : c.moves) double_click(move);
        ASSERT_TRUE(screen_->shows_text(c.taken.string()));
        click_and_settle(SELECT_LABEL);
        EXPECT_EQ(destination_folder, c.taken.string() + "/");
    }
}

TEST_F(DestinationRowTest, RootFoldersAreOfferedAndTheRootStaysAsItIs) {
    sign_in_demo();
    open_browser();
    const std::vector<std::string> roots = root_folders();
    // The host is expected to give exactly two root folders here, each offered as a button above
    // the listing.
    ASSERT_EQ(roots.size(), 2u);
    for (const std::string& root : roots) EXPECT_TRUE(screen_->has_button(root)) << root;

    click_and_settle(roots[1]);
    // The header is compared with parent_path of the root's string.
    EXPECT_TRUE(screen_->shows_text(fs::path(roots[1]).parent_path().string()));
    click_and_settle("/");
    EXPECT_TRUE(screen_->shows_text("/"));
    // At "/" the listing has no parent entry, and Select keeps "/" as it is, with no second
    // separator added.
    EXPECT_NE(listed_entries().front(), PARENT_LABEL);
    click_and_settle(SELECT_LABEL);
    EXPECT_EQ(destination_folder, "/");
}

TEST_F(DestinationRowTest, DoubleClickEntersAFolderAndLeavesItByTheParentEntry) {
    sign_in_demo();
    open_browser();
    double_click(folder_label("VST"));
    EXPECT_TRUE(screen_->shows_text((audio_ / "VST").string()));
    // plugin.vst3 in VST is left out, so the listing holds only the parent entry and inner.
    EXPECT_EQ(listed_entries(), (std::vector<std::string>{PARENT_LABEL, folder_label("inner")}));
    // One click leaves no folder, the parent entry's as little as a folder's.
    click_and_settle(PARENT_LABEL);
    EXPECT_TRUE(screen_->shows_text((audio_ / "VST").string()));
    // Waiting beyond the double-click time keeps the earlier single click from pairing with the
    // next ones.
    screen_->run_frames(FRAMES_BEYOND_DOUBLE_CLICK);
    double_click(PARENT_LABEL);
    EXPECT_TRUE(screen_->shows_text(audio_.string()));
    screen_->run_frames(FRAMES_BEYOND_DOUBLE_CLICK);
    double_click(PARENT_LABEL);
    // Two double clicks on the parent entry climb from VST to disk_'s own folder, and the browser
    // stays open there.
    EXPECT_TRUE(screen_->shows_text(disk_.path().string()));
    EXPECT_TRUE(browser_shown());
}

TEST_F(DestinationRowTest, CancelKeepsTheFolder) {
    sign_in_demo();
    const std::string before = destination_folder;
    open_browser();
    // Cancel drops the highlight on Zeta. The extra frame shows the browser closed without any
    // change.
    screen_->click(folder_label("Zeta"));
    click_and_settle(CANCEL_LABEL);
    screen_->run_frames();
    EXPECT_FALSE(browser_shown());
    EXPECT_EQ(destination_folder, before);

    // After a confirmation, opening and cancelling changes nothing either.
    open_browser();
    screen_->click(folder_label("VST"));
    click_and_settle(SELECT_LABEL);
    const std::string confirmed = destination_folder;
    open_browser();
    // After a confirmation, the browser reopens in the confirmed folder, VST.
    EXPECT_TRUE(screen_->shows_text((audio_ / "VST").string()));
    screen_->click(folder_label("inner"));
    click_and_settle(CANCEL_LABEL);
    screen_->run_frames(2);
    EXPECT_EQ(destination_folder, confirmed);
}

TEST_F(DestinationRowTest, FolderThatNarrowTextCannotHoldIsRefusedWithALine) {
    sign_in_demo();
    const std::string before = destination_folder;
    open_browser();
    screen_->click(folder_label(UNREPRESENTABLE));
    // The UNREPRESENTABLE name is refused: the destination stays put and the browser stays open
    // with FOLDER_CHARACTERS_REFUSED_TEXT.
    click_and_settle(SELECT_LABEL);
    screen_->run_frames();
    EXPECT_EQ(destination_folder, before);
    EXPECT_TRUE(browser_shown());
    EXPECT_TRUE(screen_->shows_text(FOLDER_CHARACTERS_REFUSED_TEXT));

    // Another folder is taken from the same opening.
    screen_->click(folder_label("Zeta"));
    click_and_settle(SELECT_LABEL);
    EXPECT_FALSE(browser_shown());
    EXPECT_EQ(destination_folder, (audio_ / "Zeta").string() + "/");
}

TEST_F(DestinationRowTest, FolderThatLeavesNoRoomToInstallBelowItIsRefused) {
    // The brand folder, "Norvalinth/", must leave room for one more letter.
    const size_t longest_taken = LONGEST_PATH_LENGTH - std::string("/Norvalinth/x").size();
    struct Case {
        size_t length;
        bool taken;
    };
    // "/Norvalinth/x" has 13 characters, so with a longest path of L, a folder of L-13 characters
    // is taken and one of L-12 is refused.
    for (const Case& c : {Case{longest_taken, true}, Case{longest_taken + 1, false}}) {
        SCOPED_TRACE(c.length);
        reset_screen_state();
        // Each length gets its own base folder under disk_, and the folder's full path is exactly
        // c.length characters long.
        const fs::path folder = folder_of_length(disk_.path() / std::to_string(c.length), c.length);
        const std::string parent = folder.parent_path().string() + "/";
        destination_folder = parent;
        sign_in_demo();
        open_browser();
        screen_->click(folder_label(folder.filename().string()));
        click_and_settle(SELECT_LABEL);
        // A taken folder gains its separator. A refused one leaves the destination at the parent
        // the browser opened with, and the browser stays open with FOLDER_TOO_LONG_TEXT.
        EXPECT_EQ(destination_folder, c.taken ? folder.string() + "/" : parent);
        EXPECT_EQ(browser_shown(), !c.taken);
        EXPECT_EQ(screen_->shows_text(FOLDER_TOO_LONG_TEXT), !c.taken);
        // Cancel closes the browser that the refusal left open before the next case.
        if (!c.taken) click_and_settle(CANCEL_LABEL);
    }
}

TEST_F(DestinationRowTest, NeitherRowNorBrowserWithoutAUserOrWhileBusy) {
    // With no user signed in, neither the row's text nor its button is drawn.
    EXPECT_EQ(screen_->find(ItemKind::Button, destination_folder), nullptr);
    EXPECT_FALSE(screen_->shows_text(DESTINATION_TEXT));

    sign_in_demo();
    open_browser();
    ASSERT_TRUE(browser_shown());
    // Once busy is set, the open browser and the row both disappear from the next frame on.
    busy = true;
    screen_->run_frames();
    EXPECT_FALSE(browser_shown());
    EXPECT_EQ(screen_->find(ItemKind::Button, destination_folder), nullptr);

    busy = false;
    // A failed sign-in with a wrong password leaves no row either.
    sign_in(DEMO_EMAIL, "wrong");
    EXPECT_FALSE(screen_->shows_text(DESTINATION_TEXT));
    EXPECT_EQ(screen_->find(ItemKind::Button, destination_folder), nullptr);
}

TEST_F(DestinationRowTest, BrowserWindowSizeFollowsTheLayoutScales) {
    struct Case {
        float content_scale;
        ImVec2 size;
    };
    // At content scale 2 the browser is 859 by 491, not twice its size at scale 1.
    const Case CASES[] = {{1.0f, ImVec2(608.0f, 341.0f)}, {2.0f, ImVec2(859.0f, 491.0f)}};
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.content_scale);
        // A new harness at each scale needs the folder browser set up again before use.
        screen_.reset();
        screen_ = std::make_unique<ScreenHarness>(c.content_scale);
        setup_folder_browser();
        sign_in_demo();
        open_browser();
        // Dear ImGui takes the window's identity from the part after "###", while the visible
        // title is the part before.
        const ImGuiWindow* window = ImGui::FindWindowByName("Destination Folder###folder_browser");
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(visible_label(window->Name), FOLDER_BROWSER_TITLE);
        EXPECT_EQ(window->Size.x, c.size.x);
        EXPECT_EQ(window->Size.y, c.size.y);
        click_and_settle(CANCEL_LABEL);
    }
}

TEST(DefaultDestination, IsTheUsersVst3Folder) {
    TempFolder home;
    // HOME is set to an empty temporary folder, so the default must be its .vst3 folder with a
    // trailing separator.
    ScopedEnv home_env("HOME", home.path().string());
    set_default_destination();
    EXPECT_EQ(destination_folder, home.path().string() + "/.vst3/");
}

}  // namespace
