// The product and version choosers against the local server's catalog.
#include <functional>

#include <gtest/gtest.h>

#include "app_state.h"
#include "choosers.h"
#include "dev_server.h"
#include "program_release.h"
#include "screen_fixture.h"
#include "test_accounts.h"

namespace {

// Catalog order puts these at products[0], [1] and [2], which the tests check by address.
const char CASE_PRODUCT[] = "Quenvold Case Edition";
const char OTHER_PRODUCT[] = "Taldorvine Amp Suite";
const char NO_VERSIONS_PRODUCT[] = "Oskavelund Drive";

// Each version entry is three items in a row (version, models, pwrcabs), with "NULL" for an item
// that is absent. The second account has no products, and the latest version equals the program's
// own.
DevCatalog catalog_with(const std::vector<std::string>& case_versions) {
    DevCatalog catalog;
    catalog.products = {
        {CASE_PRODUCT, case_versions},
        {OTHER_PRODUCT, {"2.1.0", "NULL", "NULL", "1.5.2", "NULL", "1.1"}},
        {NO_VERSIONS_PRODUCT, {}},
    };
    catalog.accounts = {{TESTER_EMAIL, TESTER_PASSWORD, {CASE_PRODUCT, OTHER_PRODUCT, NO_VERSIONS_PRODUCT}},
                        {NO_PRODUCTS_EMAIL, TESTER_PASSWORD, {}}};
    catalog.latest_version = APP_VERSION;
    return catalog;
}

// Indexes into versions of the chosen items; -1 for none.
struct Choice {
    int version;
    int models;
    int pwrcabs;
};

const std::string* item_at(int index) {
    // Returns an address rather than text, so twin texts at different indexes are told apart.
    return index < 0 ? nullptr : &versions[static_cast<size_t>(index)];
}

void expect_choice(const Choice& choice) {
    EXPECT_EQ(selected_version, item_at(choice.version));
    EXPECT_EQ(selected_models_version, item_at(choice.models));
    EXPECT_EQ(selected_pwrcabs_version, item_at(choice.pwrcabs));
}

// The places of the entries drawn as the chosen one.
std::vector<size_t> highlighted(const std::vector<ScreenItem>& entries) {
    std::vector<size_t> places;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].selected) places.push_back(i);
    }
    return places;
}

// The version entry that holds the chosen version item, as highlighted() gives it.
std::vector<size_t> entry_of(int version_item) {
    if (version_item < 0) return {};
    // Three items per entry, so item 3 or 4 belongs to entry 1, and item 0 to entry 0.
    return {static_cast<size_t>(version_item) / 3};
}

class ChoosersTest : public ScreenTest {
protected:
    void sign_in_tester(const std::vector<std::string>& case_versions) {
        set_dev_catalog(catalog_with(case_versions));
        sign_in(TESTER_EMAIL, TESTER_PASSWORD);
        ASSERT_TRUE(user_verified);
    }

    std::string version_preview() const {
        const ScreenItem* combo = screen_->find(ItemKind::Combo, VERSION_COMBO_LABEL);
        // "(no combo)" keeps a missing combo apart from an empty preview "".
        return combo ? combo->text : "(no combo)";
    }

    std::vector<ScreenItem> open_product_list() {
        // Every selectable on screen after the click is taken as an entry of the open product
        // list.
        screen_->click(PRODUCT_COMBO_LABEL);
        screen_->run_frames();
        std::vector<ScreenItem> entries;
        for (const ScreenItem& item : screen_->items()) {
            if (item.kind == ItemKind::Selectable) entries.push_back(item);
        }
        return entries;
    }

    // Closes an open list by a click on the entry that is chosen already.
    void close_list_on(const ScreenItem& chosen) {
        // Clicking the entry that is already chosen closes the list and keeps the choice.
        screen_->click_item(chosen);
        screen_->run_frames();
    }
};

TEST_F(ChoosersTest, VersionListsAsTheChooserOffersThem) {
    struct Case {
        const char* name;
        std::vector<std::string> versions;
        std::vector<std::string> labels;
        Choice after_refresh;
        std::string preview;
        int entry_chosen;
        Choice after_choice;
    };
    // Trace of the first case: entries start at items 0 and 3. After the refresh, entry 0 is
    // chosen: version item 0, and its models and pwrcabs items are "NULL", so -1. Choosing entry 1
    // gives items 3 and 4, with -1 for the "NULL" at 5. When the first version item is "NULL", the
    // version stays null and the preview is empty, yet its models item 1 is chosen.
    const Case CASES[] = {
        {"two entries with NULL items",
         {"1.2.0", "NULL", "NULL", "1.1.0", "1.0.0", "NULL"}, {"1.2.0", "1.1.0"}, {0, -1, -1}, "1.2.0", 1, {3, 4, -1}},
        {"first version NULL",
         {"NULL", "3.0", "NULL", "1.0", "NULL", "2.0"}, {"NULL", "1.0"}, {-1, 1, -1}, "", 1, {3, -1, 5}},
        {"two identical version texts",
         {"2.0", "NULL", "NULL", "2.0", "3.0", "NULL"}, {"2.0", "2.0"}, {0, -1, -1}, "2.0", 1, {3, 4, -1}},
        {"last entry of one item",
         {"1.0", "NULL", "NULL", "0.9"}, {"1.0", "0.9"}, {0, -1, -1}, "1.0", 1, {3, -1, -1}},
        {"last entry of two items",
         {"1.0", "NULL", "NULL", "0.9", "2.0"}, {"1.0", "0.9"}, {0, -1, -1}, "1.0", 1, {3, 4, -1}},
        {"one item only", {"0.5"}, {"0.5"}, {0, -1, -1}, "0.5", 0, {0, -1, -1}},
        {"two items only", {"0.5", "2.0"}, {"0.5"}, {0, 1, -1}, "0.5", 0, {0, 1, -1}},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        // Every case installs its own catalog and signs in again, so no choice carries over from
        // the case before.
        sign_in_tester(c.versions);
        choose_product(CASE_PRODUCT);
        ASSERT_EQ(selected_product, &products[0]);
        EXPECT_EQ(versions, c.versions);
        EXPECT_TRUE(versions_available);
        expect_choice(c.after_refresh);
        EXPECT_TRUE(screen_->shows_text(CHOOSE_VERSION_TEXT));
        EXPECT_EQ(version_preview(), c.preview);

        const std::vector<ScreenItem> entries = open_version_list();
        std::vector<std::string> labels;
        for (const ScreenItem& entry : entries) labels.push_back(visible_label(entry.label));
        EXPECT_EQ(labels, c.labels);
        // With a null version, as in the "first version NULL" case, no entry is highlighted.
        EXPECT_EQ(highlighted(entries), entry_of(c.after_refresh.version));
        const size_t chosen = static_cast<size_t>(c.entry_chosen);
        ASSERT_LT(chosen, entries.size());
        screen_->click_item(entries[chosen]);
        screen_->run_frames();
        expect_choice(c.after_choice);

        // Only the entry itself is chosen, not every entry of the same text.
        const std::vector<ScreenItem> reopened = open_version_list();
        // Checks the twin-text case: entry 1 alone is highlighted, not entry 0 with the same text.
        EXPECT_EQ(highlighted(reopened), std::vector<size_t>{chosen});
        ASSERT_LT(chosen, reopened.size());
        // Leaves no list open for the next case.
        close_list_on(reopened[chosen]);
    }
}

TEST_F(ChoosersTest, SignInFetchesNoVersionsUntilAProductIsChosen) {
    sign_in_tester({"1.0", "NULL", "NULL"});
    screen_->run_frames(2);
    // Signing in alone sends no version request.
    EXPECT_EQ(requests_to("get_product_versions_5.sh"), 0);
    EXPECT_TRUE(screen_->shows_text(SELECT_PRODUCT_TEXT));
    EXPECT_EQ(screen_->item(ItemKind::Combo, PRODUCT_COMBO_LABEL).text, "");
    EXPECT_EQ(screen_->find(ItemKind::Combo, VERSION_COMBO_LABEL), nullptr);
}

// An account with no products shows only the hint, with neither combo.
TEST_F(ChoosersTest, AccountWithoutProductsShowsTheHintAndNoVersionChooser) {
    set_dev_catalog(catalog_with({}));
    sign_in(NO_PRODUCTS_EMAIL, TESTER_PASSWORD);
    ASSERT_TRUE(user_verified);
    EXPECT_FALSE(products_available);
    EXPECT_TRUE(screen_->shows_text(NO_PRODUCT_TEXT));
    EXPECT_EQ(screen_->find(ItemKind::Combo, PRODUCT_COMBO_LABEL), nullptr);
    EXPECT_EQ(screen_->find(ItemKind::Combo, VERSION_COMBO_LABEL), nullptr);
}

// After OTHER_PRODUCT has its first entry chosen, the empty list of the next product must clear
// all three selections, not leave them pointing at the old list.
TEST_F(ChoosersTest, ProductWithoutVersionsAfterAnotherLeavesNoVersionChosen) {
    sign_in_tester({"1.0", "NULL", "NULL"});
    choose_product(OTHER_PRODUCT);
    ASSERT_NE(selected_version, nullptr);
    choose_product(NO_VERSIONS_PRODUCT);
    EXPECT_EQ(selected_product, &products[2]);
    EXPECT_TRUE(versions.empty());
    EXPECT_FALSE(versions_available);
    expect_choice({-1, -1, -1});
    screen_->run_frames();
    EXPECT_FALSE(screen_->shows_text(CHOOSE_VERSION_TEXT));
    EXPECT_EQ(screen_->find(ItemKind::Combo, VERSION_COMBO_LABEL), nullptr);
}

TEST_F(ChoosersTest, SameProductAgainAfterAnEmptyVersionListFetchesNothing) {
    sign_in_tester({"1.0", "NULL", "NULL"});
    choose_product(NO_VERSIONS_PRODUCT);
    ASSERT_FALSE(versions_available);
    // The server has versions for it now: a second fetch would offer them.
    DevCatalog catalog = catalog_with({"1.0", "NULL", "NULL"});
    // products[2] is NO_VERSIONS_PRODUCT, which now has one entry on the server.
    catalog.products[2].versions = {"0.9", "NULL", "NULL"};
    set_dev_catalog(catalog);
    choose_product(NO_VERSIONS_PRODUCT);
    EXPECT_EQ(selected_product, &products[2]);
    // Still one request: choosing the current product again does not fetch.
    EXPECT_EQ(requests_to("get_product_versions_5.sh"), 1);
    EXPECT_TRUE(versions.empty());
    EXPECT_FALSE(versions_available);
    expect_choice({-1, -1, -1});
    EXPECT_FALSE(screen_->shows_text(CHOOSE_VERSION_TEXT));
    EXPECT_EQ(screen_->find(ItemKind::Combo, VERSION_COMBO_LABEL), nullptr);
}

TEST_F(ChoosersTest, SameProductAgainKeepsTheChosenVersionWithoutAFetch) {
    sign_in_tester({"1.0", "NULL", "NULL"});
    choose_product(OTHER_PRODUCT);
    choose_version_entry(1);
    // Entry 1 of OTHER_PRODUCT is items 3 "1.5.2", 4 "NULL" and 5 "1.1".
    expect_choice({3, -1, 5});
    choose_product(OTHER_PRODUCT);
    EXPECT_EQ(requests_to("get_product_versions_5.sh"), 1);
    expect_choice({3, -1, 5});
    EXPECT_EQ(version_preview(), "1.5.2");
}

TEST_F(ChoosersTest, AnotherProductFetchesItsVersionsAndChoosesTheFirst) {
    sign_in_tester({"1.0", "2.0", "3.0"});
    choose_product(OTHER_PRODUCT);
    choose_version_entry(1);
    const std::vector<ScreenItem> offered = open_product_list();
    // OTHER_PRODUCT, at index 1, is the highlighted one.
    EXPECT_EQ(highlighted(offered), std::vector<size_t>{1});
    ASSERT_EQ(offered.size(), 3u);
    screen_->click_item(offered[0]);
    screen_->run_frames();
    EXPECT_EQ(requests_to("get_product_versions_5.sh"), 2);
    EXPECT_NE(recorded_requests().back().body.find(CASE_PRODUCT), std::string::npos);
    // The single entry "1.0", "2.0", "3.0" is chosen whole as items 0, 1 and 2.
    expect_choice({0, 1, 2});
    EXPECT_EQ(screen_->item(ItemKind::Combo, PRODUCT_COMBO_LABEL).text, CASE_PRODUCT);
    const std::vector<ScreenItem> entries = open_product_list();
    EXPECT_EQ(highlighted(entries), std::vector<size_t>{0});
    ASSERT_FALSE(entries.empty());
    close_list_on(entries[0]);
}

TEST_F(ChoosersTest, NothingIsOfferedWhileBusy) {
    sign_in_tester({"1.0", "NULL", "NULL"});
    choose_product(CASE_PRODUCT);
    // Set directly, as start_worker would, to check that the choosers hide.
    busy = true;
    screen_->run_frames();
    EXPECT_EQ(screen_->find(ItemKind::Combo, PRODUCT_COMBO_LABEL), nullptr);
    EXPECT_EQ(screen_->find(ItemKind::Combo, VERSION_COMBO_LABEL), nullptr);
    EXPECT_FALSE(screen_->shows_text(NO_PRODUCT_TEXT));
}

// Long lists cost what short ones do: each frame draws only the entries in
// view, and each entry keeps its own ID and its highlight when chosen.
TEST_F(ChoosersTest, LongListsDrawOnlyTheEntriesInView) {
    constexpr size_t PRODUCT_COUNT = 100000;
    // As many as a versions reply within the reply limit can list.
    constexpr size_t VERSION_COUNT = 40000;
    const std::string many_email = "many@norvalinth.example";
    // The last two entries of each list have the same text.
    std::vector<std::string> product_names;
    // "P0" to "P99998", then "P99998" again: 100000 names, with the last two alike.
    for (size_t i = 0; i + 1 < PRODUCT_COUNT; ++i) product_names.push_back("P" + std::to_string(i));
    product_names.push_back(product_names.back());
    std::vector<std::string> version_texts;
    std::vector<std::string> version_items;
    for (size_t i = 0; i + 1 < VERSION_COUNT; ++i) version_texts.push_back("v" + std::to_string(i));
    version_texts.push_back(version_texts.back());
    for (const std::string& version : version_texts) {
        // 40000 entries of three items each: 120000 items.
        version_items.insert(version_items.end(), {version, "NULL", "NULL"});
    }
    DevCatalog catalog = catalog_with(version_items);
    catalog.accounts.push_back({many_email, TESTER_PASSWORD, product_names});

    const struct {
        const char* combo;
        std::string email;
        const std::vector<std::string>& labels;
        std::function<const std::string*()> chosen;
        std::function<const std::string*(size_t)> entry;
    } cases[] = {
        {PRODUCT_COMBO_LABEL, many_email, product_names, [] { return selected_product; },
         [](size_t i) { return &products[i]; }},
        {VERSION_COMBO_LABEL, TESTER_EMAIL, version_texts, [] { return selected_version; },
         [](size_t i) { return &versions[i * 3]; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.combo);
        set_dev_catalog(catalog);
        sign_in(c.email, TESTER_PASSWORD);
        ASSERT_TRUE(user_verified);
        // Compares addresses: the field holds VERSION_COMBO_LABEL itself.
        if (c.combo == VERSION_COMBO_LABEL) choose_product(CASE_PRODUCT);
        const size_t count = c.labels.size();
        // The entries that the last frame drew: a few, whatever the list's length.
        auto drawn_entries = [&] {
            std::vector<ScreenItem> drawn;
            for (const ScreenItem& item : screen_->items()) {
                if (item.kind == ItemKind::Selectable) drawn.push_back(item);
            }
            EXPECT_GT(drawn.size(), 0u);
            // Between 1 and 19 entries, though the lists hold tens of thousands.
            EXPECT_LT(drawn.size(), 20u);
            return drawn;
        };
        // The entries in view end at entry end; before them may come the
        // list's first entries, on which the clipper measures an entry.
        auto expect_view_ending_at = [&](const std::vector<ScreenItem>& drawn, size_t end) {
            size_t in_view = 0;
            while (in_view < drawn.size() && in_view < end &&
                   drawn[drawn.size() - 1 - in_view].label == c.labels[end - 1 - in_view]) {
                ++in_view;
            }
            EXPECT_GE(in_view, 5u);
            for (size_t i = 0; i + in_view < drawn.size(); ++i) EXPECT_EQ(drawn[i].label, c.labels[i]) << i;
        };

        // The frame that opens the list draws a few as well; the next one
        // shows the list's start.
        screen_->click(c.combo);
        std::vector<ScreenItem> drawn = drawn_entries();
        screen_->run_frames();
        drawn = drawn_entries();
        // Passing drawn.size() as the end asks for every drawn entry to be among the list's first
        // ones.
        expect_view_ending_at(drawn, drawn.size());

        screen_->scroll_open_list_to_end();
        drawn = drawn_entries();
        ASSERT_GE(drawn.size(), 2u);
        expect_view_ending_at(drawn, count);
        // The last drawn entry is the second twin, entry count-1.
        screen_->click_item(drawn.back());
        screen_->run_frames();
        EXPECT_EQ(c.chosen(), c.entry(count - 1));

        // Highlighted when the list opens again; its twin is another entry.
        screen_->click(c.combo);
        screen_->run_frames();
        screen_->scroll_open_list_to_end();
        drawn = drawn_entries();
        ASSERT_GE(drawn.size(), 2u);
        // Only the last entry is highlighted, not its twin with the same text.
        for (size_t i = 0; i < drawn.size(); ++i) EXPECT_EQ(drawn[i].selected, i + 1 == drawn.size()) << i;
        screen_->click_item(drawn[drawn.size() - 2]);
        screen_->run_frames();
        // The twin is a separate entry with its own address.
        EXPECT_EQ(c.chosen(), c.entry(count - 2));
    }
}

TEST(RemoveEmptyEntries, KeepsTheOrderOfTheOthers) {
    std::vector<std::string> list = {"", "Amp", "", "", "Drive", "Amp", ""};
    remove_empty_entries(list);
    // Empty texts go, and duplicates and order stay; an all-empty list becomes empty.
    EXPECT_EQ(list, (std::vector<std::string>{"Amp", "Drive", "Amp"}));
    std::vector<std::string> empty = {"", ""};
    remove_empty_entries(empty);
    EXPECT_TRUE(empty.empty());
}

}  // namespace
