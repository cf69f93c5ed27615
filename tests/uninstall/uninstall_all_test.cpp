// Uninstall of all products through real frames, over real folders.
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "app_state.h"
#include "choosers.h"
#include "sign_in.h"
#include "uninstall.h"
#include "uninstall_all.h"
#include "uninstall_screen.h"

namespace {

// Another maker's plug-in beside the brand folder.
const Paths FOREIGN = {"Other Maker/Amp.vst3"};
// What the listing shows of the foreign plug-in afterwards: the folder with its slash, then the
// file. Appended after a case's kept paths the list stays sorted, since every kept path starts
// with "Norvalinth/", which sorts before "Other Maker/".
const Paths FOREIGN_LEFT = {"Other Maker/", "Other Maker/Amp.vst3"};

// Where the item with that label stands in the last frame; -1 for nowhere.
int index_of(const ScreenHarness& screen, ItemKind kind, const std::string& label) {
    // Items are searched in drawing order and the first match wins, so the index doubles as a
    // position to compare with other items.
    const std::vector<ScreenItem>& items = screen.items();
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].kind == kind && items[i].label == label) return static_cast<int>(i);
    }
    return -1;
}

// Adds only a helper that picks one fixed version entry; setup, sign-in and layout come from
// UninstallScreenTest.
class UninstallAllTest : public UninstallScreenTest {
protected:
    // The product and its second version entry, which has every package.
    void choose_quenvold_bass_entry_with_every_package() {
        choose_product(QUENVOLD_BASS);
        // The catalog gives this product six strings, three per entry; entry 1 (1.2.0, 3.0, 1.0)
        // holds no "NULL", so all three pointers land on versions[3], [4] and [5], which the later
        // checks compare against.
        choose_version_entry(1);
        ASSERT_EQ(selected_version, &versions[3]);
        ASSERT_EQ(selected_models_version, &versions[4]);
        ASSERT_EQ(selected_pwrcabs_version, &versions[5]);
    }
};

TEST_F(UninstallAllTest, RemovesTheBrandFolderWholeAndClearsTheChoice) {
    struct Case {
        const char* name;
        Paths layout;
        // What stays besides the other maker's files, sorted.
        Paths kept;
    };
    // Each case is laid out beside the foreign plug-in; kept lists what must survive inside the
    // brand folder.
    const Case CASES[] = {
        {"nothing installed", {}, {}},
        {"products sharing a folder, their presets, Models and PwrCabs",
         {"Norvalinth/Quenvold/Quenvold.vst3", "Norvalinth/Quenvold/Presets/User.preset",
          "Norvalinth/Taldorvine/Taldorvine.vst3", "Norvalinth/Models/Clean.model",
          "Norvalinth/PwrCabs/Quenvold_1x12.wav"},
         {}},
        {"folders of no listed product and loose files",
         {"Norvalinth/Brakmoor/Brakmoor.vst3", "Norvalinth/_presetsTmp/", "Norvalinth/Notes.txt", "Norvalinth/Empty/"},
         {}},
        // An earlier version of the program, stopped while it installed,
        // left presets whose product nobody knows: they stay.
        {"presets in the holding folders of an earlier version",
         {"Norvalinth/Quenvold/Quenvold.vst3", "Norvalinth/_presetsTmp/User.preset",
          "Norvalinth/_presetsTmp.1/Bank/Other.preset", "Norvalinth/_presetsTmp.2/"},
         {"Norvalinth/", "Norvalinth/_presetsTmp.1/", "Norvalinth/_presetsTmp.1/Bank/",
          "Norvalinth/_presetsTmp.1/Bank/Other.preset", "Norvalinth/_presetsTmp/",
          "Norvalinth/_presetsTmp/User.preset"}},
    };
    // Signed in once: each case lays the folder out again and picks the entry again, because the
    // click clears the choice.
    sign_in_account(TESTER_EMAIL);
    // Copied so the product list can be compared after the click: it must be neither fetched again
    // nor changed.
    const std::vector<std::string> listed = products;
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        lay_out(joined({c.layout, FOREIGN}));
        choose_quenvold_bass_entry_with_every_package();
        const std::vector<std::string> versions_before = versions;
        // Saved to show that the click clears the selection but leaves the record of the last
        // product chosen.
        const std::string* chosen_before = previous_product;
        screen_->click(UNINSTALL_ALL_LABEL);

        // The foreign plug-in and the kept leftovers remain; everything else in the brand folder
        // went.
        EXPECT_EQ(paths_left(), joined({c.kept, FOREIGN_LEFT}));
        EXPECT_EQ(operation_status, ALL_UNINSTALLED_TEXT);
        EXPECT_TRUE(screen_->shows_text(ALL_UNINSTALLED_TEXT));
        // All four selection pointers are cleared, while refresh_versions is set so a later choice
        // fetches the versions again.
        EXPECT_EQ(selected_product, nullptr);
        EXPECT_EQ(selected_version, nullptr);
        EXPECT_EQ(selected_models_version, nullptr);
        EXPECT_EQ(selected_pwrcabs_version, nullptr);
        EXPECT_EQ(previous_product, chosen_before);
        EXPECT_TRUE(refresh_versions);
        EXPECT_EQ(products, listed);
        // The cached version strings stay as they were until that fetch.
        EXPECT_EQ(versions, versions_before);

        // Further frames draw the screen from the cleared choice: empty product combo, no version
        // combo and no per-product buttons, while Uninstall all stays as long as products are
        // offered.
        screen_->run_frames();
        EXPECT_EQ(screen_->item(ItemKind::Combo, PRODUCT_COMBO_LABEL).text, "");
        EXPECT_EQ(screen_->find(ItemKind::Combo, VERSION_COMBO_LABEL), nullptr);
        EXPECT_FALSE(screen_->has_button("INSTALL"));
        EXPECT_FALSE(screen_->has_button(UNINSTALL_LABEL));
        EXPECT_TRUE(screen_->has_button(UNINSTALL_ALL_LABEL));
    }
}

TEST_F(UninstallAllTest, TheProductChosenBeforeFetchesItsVersionsAgain) {
    sign_in_account(TESTER_EMAIL);
    choose_quenvold_bass_entry_with_every_package();
    // The first choice fetched once. After the uninstall previous_product still points at this
    // product, yet choosing it again must fetch a second time because refresh_versions was set.
    ASSERT_EQ(requests_to("get_product_versions_5.sh"), 1);
    screen_->click(UNINSTALL_ALL_LABEL);
    choose_product(QUENVOLD_BASS);
    EXPECT_EQ(requests_to("get_product_versions_5.sh"), 2);
    EXPECT_EQ(selected_product, &products[0]);
    EXPECT_EQ(previous_product, &products[0]);
    // The fresh choice falls back to entry 0, whose third string is "NULL", so no PwrCabs version
    // is selected.
    EXPECT_EQ(selected_version, &versions[0]);
    EXPECT_EQ(selected_models_version, &versions[1]);
    EXPECT_EQ(selected_pwrcabs_version, nullptr);
    EXPECT_TRUE(screen_->has_button(UNINSTALL_LABEL));
}

TEST_F(UninstallAllTest, ABlankLineAndAFullWidthButtonWhileProductsAreOffered) {
    // Before sign-in no products are offered, so there is no button.
    EXPECT_FALSE(screen_->has_button(UNINSTALL_ALL_LABEL));
    sign_in_account(TESTER_EMAIL);
    const int button = index_of(*screen_, ItemKind::Button, UNINSTALL_ALL_LABEL);
    const int log_in = index_of(*screen_, ItemKind::Button, LOG_IN_LABEL);
    ASSERT_GE(log_in, 0);
    // Order after sign-in: Log in, the verified line, a blank text line, then the button, three
    // items after Log in.
    ASSERT_EQ(button, log_in + 3);
    const std::vector<ScreenItem>& items = screen_->items();
    EXPECT_EQ(items[static_cast<size_t>(log_in + 1)].text, USER_VERIFIED_TEXT);
    EXPECT_EQ(items[static_cast<size_t>(button - 1)].kind, ItemKind::Text);
    EXPECT_EQ(items[static_cast<size_t>(button - 1)].text, "");
    // Same left and right edges as Log in: the button spans the full width.
    EXPECT_EQ(items[static_cast<size_t>(button)].min.x, items[static_cast<size_t>(log_in)].min.x);
    EXPECT_EQ(items[static_cast<size_t>(button)].max.x, items[static_cast<size_t>(log_in)].max.x);

    // A faked running worker must hide the button; both flags are put back before the test ends.
    worker_end = WorkerEnd::Running;
    busy = true;
    screen_->run_frames();
    EXPECT_FALSE(screen_->has_button(UNINSTALL_ALL_LABEL));
    busy = false;
    worker_end = WorkerEnd::Succeeded;
}

TEST_F(UninstallAllTest, NoButtonForAnAccountWithoutProducts) {
    sign_in_account(NO_PRODUCTS_EMAIL);
    // The precondition: this account offers no products at all.
    ASSERT_FALSE(products_available);
    EXPECT_FALSE(screen_->has_button(UNINSTALL_ALL_LABEL));
}

// A folder name longer than the file system allows makes the existence test
// of the second listed product fail with something other than absence.
TEST_F(UninstallAllTest, AFailureEndsTheUninstallThereAndKeepsTheProductChosen) {
    // LONG_NAME_EMAIL lists QUENVOLD_BASS, then the product with the 300-letter word, then
    // TALDORVINE, so the failure falls between the two installed products.
    lay_out({"Norvalinth/Quenvold/Quenvold.vst3", "Norvalinth/Taldorvine/Taldorvine.vst3",
             "Norvalinth/Models/Clean.model"});
    sign_in_account(LONG_NAME_EMAIL);
    choose_quenvold_bass_entry_with_every_package();
    screen_->click(UNINSTALL_ALL_LABEL);

    // Quenvold went before the failure; Taldorvine, later in the list, and Models were never
    // reached.
    EXPECT_EQ(paths_left(), (Paths{"Norvalinth/", "Norvalinth/Models/", "Norvalinth/Models/Clean.model",
                                   "Norvalinth/Taldorvine/", "Norvalinth/Taldorvine/Taldorvine.vst3"}));
    const std::string prefix = "Uninstall of all products failed: ";
    EXPECT_EQ(operation_status.compare(0, prefix.size(), prefix), 0) << operation_status;
    // The reason carries the system's own message for ENAMETOOLONG, whatever its wording here.
    EXPECT_NE(operation_status.find(std::error_code(ENAMETOOLONG, std::generic_category()).message()),
              std::string::npos)
        << operation_status;
    EXPECT_TRUE(screen_->shows_text(operation_status));
    // The product and the version entry chosen before stay chosen, and the
    // versions are not fetched again.
    screen_->run_frames();
    // Unlike the success path the failure clears nothing: the pointers still name entry 1 and no
    // second fetch happened.
    EXPECT_EQ(selected_product, &products[0]);
    EXPECT_EQ(requests_to("get_product_versions_5.sh"), 1);
    EXPECT_EQ(selected_version, &versions[3]);
    EXPECT_EQ(selected_models_version, &versions[4]);
    EXPECT_EQ(selected_pwrcabs_version, &versions[5]);
    const ScreenItem* version_combo = screen_->find(ItemKind::Combo, VERSION_COMBO_LABEL);
    ASSERT_NE(version_combo, nullptr);
    // The combo shows the product string of the chosen entry.
    EXPECT_EQ(version_combo->text, versions[3]);
}

}  // namespace
