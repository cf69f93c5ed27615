/*
 * Builds what the uninstall tests stand on: a server catalog whose accounts own products with
 * ordinary and awkward names, and helpers that write a layout into a destination folder and read
 * back what is left. SetUp installs the catalog and makes the destination before any test signs
 * in. lay_out empties and refills the destination, and paths_left lists it in the same form, so a
 * test compares two lists of strings directly.
 */
#include "uninstall_screen.h"

#include <algorithm>
#include <filesystem>

#include "app_state.h"
#include "dev_server.h"
#include "program_release.h"

namespace fs = std::filesystem;

// A first word of 300 letters: looking for a folder of that name fails with ENAMETOOLONG in the
// tests.
const std::string LONG_WORD_PRODUCT = std::string(300, 'Q') + " Edition";

namespace {

DevCatalog uninstall_catalog() {
    DevCatalog catalog;
    // Strings come in threes, one version entry each: product, Models and PwrCabs version, "NULL"
    // where an entry lacks that package.
    catalog.products = {
        {QUENVOLD_BASS, {"2.0.1", "3.1", "NULL", "1.2.0", "3.0", "1.0"}},
        {QUENVOLD_CASE, {"1.0", "NULL", "1.0"}},
        {TALDORVINE, {"2.1.0", "NULL", "NULL"}},
        {NO_VERSIONS_PRODUCT, {}},
        {SPACES_ONLY_PRODUCT, {"1.0", "NULL", "NULL"}},
        {PARENT_WORD_PRODUCT, {"1.0", "NULL", "NULL"}},
        {LONG_WORD_PRODUCT, {}},
        {MODELS_WORD_PRODUCT, {"1.0", "NULL", "NULL"}},
        {PWRCABS_WORD_PRODUCT, {"1.0", "NULL", "NULL"}},
        {HOLDING_WORD_PRODUCT, {"1.0", "NULL", "NULL"}},
        {DEVICE_WORD_PRODUCT, {"1.0", "NULL", "NULL"}},
    };
    catalog.accounts = {
        {TESTER_EMAIL, TESTER_PASSWORD,
         {QUENVOLD_BASS, QUENVOLD_CASE, TALDORVINE, NO_VERSIONS_PRODUCT, SPACES_ONLY_PRODUCT, PARENT_WORD_PRODUCT}},
        {LONG_NAME_EMAIL, TESTER_PASSWORD, {QUENVOLD_BASS, LONG_WORD_PRODUCT, TALDORVINE}},
        {NO_PRODUCTS_EMAIL, TESTER_PASSWORD, {}},
        {HOSTILE_NAMES_EMAIL, TESTER_PASSWORD,
         {QUENVOLD_BASS, MODELS_WORD_PRODUCT, PWRCABS_WORD_PRODUCT, HOLDING_WORD_PRODUCT, DEVICE_WORD_PRODUCT}},
    };
    catalog.latest_version = APP_VERSION;
    return catalog;
}

}  // namespace

Paths joined(std::initializer_list<Paths> parts) {
    Paths all;
    for (const Paths& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

void UninstallScreenTest::SetUp() {
    ScreenTest::SetUp();
    set_dev_catalog(uninstall_catalog());
    fs::create_directory(destination_path());
    // The program takes the destination as text ending with "/"; it is derived from the same path
    // that lay_out and paths_left use.
    destination_folder = destination_path().string() + "/";
}

void UninstallScreenTest::sign_in_account(const std::string& email) {
    sign_in(email, TESTER_PASSWORD);
    ASSERT_TRUE(user_verified);
}

void UninstallScreenTest::lay_out(const Paths& paths) {
    // Emptied first, so cases within one test never see each other's files.
    fs::remove_all(destination_path());
    fs::create_directory(destination_path());
    for (const std::string& path : paths) {
        const fs::path full = destination_path() / path;
        // A trailing slash marks a folder; anything else is a file holding its own relative path,
        // so "A/b.txt" holds "A/b.txt".
        if (path.back() == '/') {
            fs::create_directories(full);
            continue;
        }
        fs::create_directories(full.parent_path());
        write_file(full, path);
    }
}

Paths UninstallScreenTest::paths_left() const {
    Paths paths;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(destination_path())) {
        const std::string relative = entry.path().lexically_relative(destination_path()).generic_string();
        // A link is listed as what it is, never followed. The types that the
        // listing gave are used: a path longer than the system takes cannot
        // be looked at again.
        paths.push_back(!entry.is_symlink() && entry.is_directory() ? relative + "/" : relative);
    }
    // Sorted so the result matches lists written by hand, whatever order the directory yields.
    std::sort(paths.begin(), paths.end());
    return paths;
}
