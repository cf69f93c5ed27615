#include "uninstall.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <imgui.h>

#include "app_state.h"
#include "full_width.h"
#include "install_failure.h"
#include "layout.h"
#include "path_limits.h"
#include "platform.h"
#include "staged_install.h"
#include "string_functions.h"

namespace fs = std::filesystem;

namespace {

const char NO_PRODUCT_FOLDER_REASON[] = "the name does not name a product folder";

std::string uninstall_failed(const std::string& product, const std::string& reason) {
    return "Uninstall of " + product + " failed: " + reason;
}

// Absence is an answer; any other failure to look raises.
bool folder_exists(const std::string& folder) {
    return fs::exists(narrow_to_path(folder));
}

// The brand folder's own folders do not count: a name that the system
// cannot give as narrow text is none of them.
bool is_product_folder(const fs::directory_entry& entry) {
    if (!entry.is_directory()) return false;
    std::string name;
    return !path_to_narrow(entry.path().filename(), name) || !names_a_shared_folder(name);
}

// Any product's folder, whoever's account installed it: a product that this
// account does not list may still use the shared Models folder.
bool any_product_folder_left() {
    const fs::path brand = narrow_to_path(brand_folder(destination_folder));
    for (const fs::directory_entry& entry : fs::directory_iterator(brand)) {
        if (is_product_folder(entry)) return true;
    }
    return false;
}

void remove_models_unless_in_use() {
    const std::string models = models_folder(destination_folder);
    if (folder_exists(models) && !any_product_folder_left()) fs::remove_all(narrow_to_path(models));
}

// The entries of the PwrCabs folder whose names hold the word as a whole
// word ("Quenvold_4x12.wav", not "QuenvoldX_4x12.wav"), in the order
// of the listing. Compared in UTF-8, which holds the names that narrow text
// cannot, as a package may bring them. Collected first, so that no entry
// is removed under a running listing.
std::vector<fs::path> pwrcabs_entries_of(const std::string& pwrcabs, const std::string& word) {
    const std::string utf8_word = narrow_to_utf8(word);
    std::vector<fs::path> matched;
    for (const fs::directory_entry& entry : fs::directory_iterator(narrow_to_path(pwrcabs))) {
        if (path_leaf_holds_word(path_to_utf8(entry.path().filename()), utf8_word)) matched.push_back(entry.path());
    }
    return matched;
}

void remove_pwrcabs_entries(const std::string& word) {
    const std::string pwrcabs = pwrcabs_folder(destination_folder);
    if (!folder_exists(pwrcabs)) return;
    // One entry each: a folder with content is refused, never emptied.
    for (const fs::path& entry : pwrcabs_entries_of(pwrcabs, word)) fs::remove(entry);
    const fs::path folder = narrow_to_path(pwrcabs);
    if (fs::is_empty(folder)) fs::remove(folder);
}

}  // namespace

void remove_folder_if_present(const std::string& folder) {
    if (folder_exists(folder)) fs::remove_all(narrow_to_path(folder));
}

void uninstall_product() {
    const std::string product = *selected_product;
    const std::string folder = product_folder(destination_folder, product);
    // Without a word of its own the product's folder would be the brand
    // folder, and every PwrCabs entry would match.
    if (folder.empty()) {
        operation_status = uninstall_failed(product, NO_PRODUCT_FOLDER_REASON);
        return;
    }
    // Nothing goes while a path that the removal would meet is too long for
    // the file functions: it could not go whole.
    for (const std::string& removed : {folder, models_folder(destination_folder), pwrcabs_folder(destination_folder)}) {
        refuse_paths_too_long_below(removed);
    }
    // A stopped installation's files are put back or removed first, so that
    // none of them outlives the product.
    recover_interrupted_install(destination_folder);
    remove_folder_if_present(folder);
    operation_status = product + UNINSTALL_DONE_SUFFIX;
    remove_models_unless_in_use();
    remove_pwrcabs_entries(product_word(product));
}

void draw_uninstall_button() {
    if (!product_and_version_chosen() || busy) return;
    // A product without a folder of its own has nothing to uninstall; the
    // install panel says why.
    if (product_folder(destination_folder, *selected_product).empty()) return;
    if (!ImGui::Button(UNINSTALL_LABEL, FULL_WIDTH)) return;
    try {
        uninstall_product();
    } catch (const std::exception& error) {
        operation_status = uninstall_failed(*selected_product, failure_reason(error));
        std::fprintf(stderr, "%s\n", operation_status.c_str());
    }
}
